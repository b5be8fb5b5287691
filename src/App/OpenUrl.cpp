/*
 * Hands the URL to Qt's desktop services without reporting the result.
 */
#include "App/OpenUrl.h"

#include <QDesktopServices>

void openWithDesktop(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}
