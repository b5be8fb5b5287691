/*
 * Supplies the portal's fixed bus names and computes the object path on which a request will be
 * answered.
 */
#include "Platform/Linux/Wayland/PortalBus.h"

#include "Platform/Linux/Wayland/SessionFacts.h"

QString PortalBus::service()
{
    return QLatin1String(SessionFacts::portalName);
}

QString PortalBus::desktopPath()
{
    return QStringLiteral("/org/freedesktop/portal/desktop");
}

QString PortalBus::requestInterface()
{
    return QStringLiteral("org.freedesktop.portal.Request");
}

QString PortalBus::sessionInterface()
{
    return QStringLiteral("org.freedesktop.portal.Session");
}

QString PortalBus::requestPath(const QDBusConnection& bus, const QString& token)
{
    // With the unique name ":1.42" and token "yendar1" the path ends in "/request/1_42/yendar1":
    // the colon is cut and dots become underscores.
    QString sender = bus.baseService().mid(1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    return desktopPath() + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;
}
