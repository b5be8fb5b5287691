#include "Service/ServiceConfig.h"

// CMake passes both values to this file alone, so changing them rebuilds only it.
#ifndef YENDAR_SERVICE_URL
#define YENDAR_SERVICE_URL "https://yendar.invalid/"
#endif
#ifndef YENDAR_UPDATE_PUBLIC_KEY
#define YENDAR_UPDATE_PUBLIC_KEY ""
#endif

namespace ServiceConfig {

QString serviceAddress()
{
    return QStringLiteral(YENDAR_SERVICE_URL);
}

QByteArray updatePublicKey()
{
    return QByteArrayLiteral(YENDAR_UPDATE_PUBLIC_KEY);
}

} // namespace ServiceConfig
