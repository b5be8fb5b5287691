// The tray of a Linux desktop on a private X server and bus: trayer, a real XEmbed tray, started
// after the watch, stopped and started again; a StatusNotifierItem watcher beside it.
#include "Platform/Linux/LinuxTrayPresence.h"
#include "Platform/Linux/X11/X11TrayPresence.h"
#include "Platform/Linux/X11/XConnection.h"
#include "fixtures/DbusDaemon.h"
#include "fixtures/StatusNotifierWatcherStandIn.h"
#include "fixtures/TestEnv.h"
#include "fixtures/XvfbServer.h"

#include <QProcess>

#include <gtest/gtest.h>

#include <memory>

namespace {

// trayer on the display, holding its tray selection until it is stopped.
class Trayer {
public:
    explicit Trayer(const QString& display)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display);
        process_.setProcessEnvironment(env);
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QStringLiteral("trayer"), {QStringLiteral("--edge"), QStringLiteral("top")});
    }
    ~Trayer() { stop(); }
    bool started() { return process_.waitForStarted(10000); }
    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.kill();
        process_.waitForFinished(10000);
    }

private:
    QProcess process_;
};

} // namespace

TEST(TrayPresenceX11, AnXEmbedTrayThatComesLaterGoesAndComesBack)
{
    XvfbServer server;
    const QString display = server.start();
    ASSERT_FALSE(display.isEmpty());
    XConnection connection(display.toLocal8Bit());
    ASSERT_TRUE(connection.isOpen());
    X11TrayPresence tray(connection);
    int changes = 0;
    QObject::connect(&tray, &TrayPresence::changed, [&] { ++changes; });
    EXPECT_FALSE(tray.present());

    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        auto trayer = std::make_unique<Trayer>(display);
        ASSERT_TRUE(trayer->started());
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return tray.present(); }, TestEnv::neverMs));
        trayer.reset();
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !tray.present(); }, TestEnv::neverMs));
    }
    EXPECT_EQ(changes, 4);

    // No display at all: no tray.
    XConnection none(QByteArrayLiteral(":987"));
    EXPECT_FALSE(X11TrayPresence(none).present());
}

// Either tray will do; the program hears of a change only when there is no tray any more, or
// again one.
TEST(TrayPresenceX11, EitherTrayWillDo)
{
    XvfbServer server;
    const QString display = server.start();
    ASSERT_FALSE(display.isEmpty());
    DbusDaemon daemon;
    ASSERT_TRUE(daemon.start(DbusDaemon::Activation::none)) << daemon.error().toStdString();
    QDBusConnection bus = QDBusConnection::connectToBus(daemon.address(), QStringLiteral("trays"));
    {
        LinuxTrayPresence tray(bus, display.toLocal8Bit());
        int changes = 0;
        QObject::connect(&tray, &TrayPresence::changed, [&] { ++changes; });
        TestEnv::runEventsUntil([] { return false; }, 300);
        EXPECT_FALSE(tray.present());

        auto trayer = std::make_unique<Trayer>(display);
        ASSERT_TRUE(trayer->started());
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return tray.present(); }, TestEnv::neverMs));
        auto watcher = std::make_unique<StatusNotifierWatcherStandIn>(daemon.address(), QStringLiteral("watcher"));
        ASSERT_TRUE(watcher->owns());
        TestEnv::runEventsUntil([] { return false; }, 500);
        trayer.reset();
        TestEnv::runEventsUntil([] { return false; }, 500);
        EXPECT_TRUE(tray.present());
        EXPECT_EQ(changes, 1);

        watcher.reset();
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !tray.present(); }, TestEnv::neverMs));
        EXPECT_EQ(changes, 2);
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("trays"));
}
