/*
 * Subscribes to logind's sleep signal at construction and turns its second half into woke(). On an
 * unconnected bus watching_ stays false.
 */
#include "Platform/Linux/LogindWakeSignal.h"

LogindWakeSignal::LogindWakeSignal(QObject* parent) : LogindWakeSignal(QDBusConnection::systemBus(), parent) {}

LogindWakeSignal::LogindWakeSignal(const QDBusConnection& bus, QObject* parent) : WakeSignal(parent)
{
    if (!bus.isConnected())
        return;
    // QDBusConnection::connect is not const, so it is called on a copy, which refers to the same
    // underlying connection.
    QDBusConnection connection(bus);
    watching_ = connection.connect(QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
                                   QStringLiteral("org.freedesktop.login1.Manager"),
                                   QStringLiteral("PrepareForSleep"), this, SLOT(onPrepareForSleep(bool)));
}

void LogindWakeSignal::onPrepareForSleep(bool sleeping)
{
    // logind sends true before the machine sleeps and false once it has woken.
    if (!sleeping)
        Q_EMIT woke();
}
