// The StatusNotifierItem tray on a private bus: there while a watcher owns its name and says a
// host is registered with it; what anyone else on the bus says of it is not taken.
#include "Platform/Linux/StatusNotifierPresence.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/StatusNotifierWatcherStandIn.h"
#include "fixtures/TestEnv.h"

#include <QDBusMessage>

#include <gtest/gtest.h>

#include <memory>

TEST(StatusNotifierPresence, FollowsTheWatchersHostAndNoOneElse)
{
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none)) << daemon.error().toStdString();
    QDBusConnection ours = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("ours"));
    QDBusConnection stranger = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("stranger"));
    {
        StatusNotifierPresence presence(ours);
        int changes = 0;
        QObject::connect(&presence, &TrayPresence::changed, [&] { ++changes; });
        TestEnv::runEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(presence.present());

        // The panel's watcher comes before its host: no tray yet.
        auto watcher = std::make_unique<StatusNotifierWatcherStandIn>(daemon.address(), QStringLiteral("watcher"), false);
        ASSERT_TRUE(watcher->owns());
        TestEnv::runEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(presence.present());
        watcher->setHost(true);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return presence.present(); }, TestEnv::neverMs));
        EXPECT_EQ(changes, 1);

        // The host goes; a stranger then says one came: not taken.
        watcher->setHost(false);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !presence.present(); }, TestEnv::neverMs));
        stranger.send(QDBusMessage::createSignal(QStringLiteral("/StatusNotifierWatcher"),
                                                 QStringLiteral("org.kde.StatusNotifierWatcher"),
                                                 QStringLiteral("StatusNotifierHostRegistered")));
        TestEnv::runEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(presence.present());

        // A watcher that goes takes the tray with it; one that comes with its host brings it.
        watcher->setHost(true);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return presence.present(); }, TestEnv::neverMs));
        watcher.reset();
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !presence.present(); }, TestEnv::neverMs));
        watcher = std::make_unique<StatusNotifierWatcherStandIn>(daemon.address(), QStringLiteral("watcher"));
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return presence.present(); }, TestEnv::neverMs));
        EXPECT_EQ(changes, 5);

        // A program that starts while the tray is there finds it with its first answer.
        StatusNotifierPresence later(ours);
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return later.present(); }, TestEnv::neverMs));
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
    QDBusConnection::disconnectFromBus(QStringLiteral("stranger"));
}

TEST(StatusNotifierPresence, NoBusIsNoTray)
{
    const QDBusConnection none = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"),
                                                               QStringLiteral("none"));
    StatusNotifierPresence presence(none);
    EXPECT_FALSE(presence.present());
    QDBusConnection::disconnectFromBus(QStringLiteral("none"));
}
