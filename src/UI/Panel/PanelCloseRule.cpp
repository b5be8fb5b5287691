/*
 * Decides from plain values whether a loss of activation may close the panel, and recognises
 * screenshot tools by window class.
 */
#include "UI/Panel/PanelCloseRule.h"

#include <QStringList>

namespace PanelCloseRule {

bool isScreenshotTool(const std::optional<QString>& windowClass)
{
    if (!windowClass || windowClass->isEmpty())
        return false;
    static const QStringList tools = {
        QStringLiteral("flameshot"), QStringLiteral("spectacle"), QStringLiteral("gnome-screenshot"),
        QStringLiteral("org.gnome.screenshot"), QStringLiteral("ksnip"), QStringLiteral("shutter"),
    };
    // The list is all lower case and compared whole, so "Flameshot" matches but a longer class
    // containing it does not.
    const QString name = windowClass->toLower();
    return tools.contains(name);
}

bool closesOnDeactivate(bool dialogAttached, qint64 msSinceShown, bool screenshotToolInFront)
{
    return !dialogAttached && msSinceShown > settleMs && !screenshotToolInFront;
}

} // namespace PanelCloseRule
