// Wake from sleep through logind's PrepareForSleep on a real (private) D-Bus daemon, where
// the test itself owns the name org.freedesktop.login1.
#include "Platform/Linux/LogindWakeSignal.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/TestEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>

#include <gtest/gtest.h>

namespace {

// Sends PrepareForSleep from the given connection: true goes out before sleep, false after waking.
// It returns void because ASSERT_TRUE needs that, and a failure there leaves this helper only, not
// the calling test.
void announce(QDBusConnection& bus, bool sleeping)
{
    QDBusMessage message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                      QStringLiteral("org.freedesktop.login1.Manager"),
                                                      QStringLiteral("PrepareForSleep"));
    message << sleeping;
    ASSERT_TRUE(bus.send(message));
}

TEST(LogindWakeSignal, OnlyTheWakingHalfOfLogindsSignalCounts)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start()) << daemon.error().toStdString();
    QDBusConnection logind = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("fake-logind"));
    QDBusConnection stranger = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("stranger"));
    ASSERT_TRUE(logind.isConnected());
    ASSERT_TRUE(logind.registerService(QStringLiteral("org.freedesktop.login1")));
    QDBusConnection program = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("program"));
    {
        // Lives in an inner block so that it is destroyed before its connection is dropped by name
        // below.
        LogindWakeSignal wake(program);
        ASSERT_TRUE(wake.isWatching());
        int woke = 0;
        QObject::connect(&wake, &WakeSignal::woke, [&] { ++woke; });

        // One sender's messages arrive in order, so once the false one has raised the count, the
        // true one has been delivered too; had it counted, the final count would be 2.
        announce(logind, true);
        announce(logind, false);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return woke >= 1; }, TestEnv::neverMs));
        // The same signal from anyone but logind is not logind's.
        announce(stranger, false);
        // A signal that must not count gives nothing to wait for, so the condition stays false and
        // events run for the full 300 ms before the count is read.
        TestEnv::runEventsUntil([] { return false; }, 300);
        EXPECT_EQ(woke, 1);
    }
    // Qt keeps connections by name for the whole process, so each is dropped to let a later
    // connectToBus with that name open a new one.
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-logind"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
    QDBusConnection::disconnectFromBus(QStringLiteral("program"));
}

TEST(LogindWakeSignal, WithoutABusThereIsNoWakeCheck)
{
    // Nothing listens at this path, so connectToBus hands back an unconnected object, and the
    // watcher has to report that instead of failing.
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("no-bus"));
    LogindWakeSignal wake(none);
    EXPECT_FALSE(wake.isWatching());
    QDBusConnection::disconnectFromBus(QStringLiteral("no-bus"));
}

} // namespace
