#pragma once

#include <QDBusConnection>
#include <QString>

// The names under which xdg-desktop-portal serves its interfaces on the session bus, and the
// path of a request's answer, shared by the portals the program asks.
namespace PortalBus {

QString service();          // org.freedesktop.portal.Desktop
QString desktopPath();      // /org/freedesktop/portal/desktop
QString requestInterface(); // org.freedesktop.portal.Request
QString sessionInterface(); // org.freedesktop.portal.Session

// Where the portal sends the Response of a request made with this handle token: built from
// our unique bus name, so that it can be listened to before the call.
QString requestPath(const QDBusConnection& bus, const QString& token);

} // namespace PortalBus
