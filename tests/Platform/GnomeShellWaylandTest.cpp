// Under a real headless GNOME Shell 43 with our extension laid out from the bundle and enabled:
// the probe sees the extension running, and its reports of the focused window reach the
// program's receiver and choose the target. One Shell for the whole file.
#include "CompositorChecks.h"

#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/ReportedFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"
#include "fixtures/TestEnv.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>

#include <unistd.h>

namespace {

class GnomeShell : public CompositorTest<WaylandCompositor::Kind::gnomeShell> {
};

TEST_F(GnomeShell, TheProbeSeesTheShellAndItsExtensionRunning)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("probe"));
    const SessionFacts facts = SessionProbe::run(compositor->waylandDisplay().toUtf8(), QString(), bus);
    EXPECT_TRUE(facts.wayland);
    EXPECT_TRUE(facts.hasName(QLatin1String(SessionFacts::shellName)));
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::wlrDataControl)));
    EXPECT_TRUE(facts.gnomeExtensionActive);
    EXPECT_EQ(facts.gnomeShellMajor, 43);
    const BackendChoice choice = BackendChoice::choose(facts);
    EXPECT_EQ(choice.clipboard, BackendChoice::Clipboard::qt);
    EXPECT_EQ(choice.frontWindow, BackendChoice::FrontWindow::gnomeExtension);
    EXPECT_EQ(BackendChoice::frontWindowNotice(facts, choice), std::nullopt);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
}

TEST_F(GnomeShell, TheExtensionReportsTheFocusedWindowAndItChoosesTheTarget)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("ours"));
    ReportedFrontWindow reports(bus, QLatin1String(SessionFacts::shellName), ::getuid(), qint32(::getpid()));
    ASSERT_TRUE(reports.listen());
    // The extension reports to the program's own name, and at once when that name appears.
    ASSERT_TRUE(bus.registerService(QStringLiteral("com.yendar.app")));

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                             QStringLiteral("org.gnome.Terminal")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), TestEnv::neverMs)) << native.lines().join(QLatin1Char('\n')).toStdString();

    const CompositorChecks::TwoServers servers;
    auto target = [&] { return servers.target(reports.current()); };
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.beta); }, TestEnv::neverMs))
        << CompositorChecks::describe(reports.current());
    EXPECT_EQ(reports.current()->windowClass, QStringLiteral("Gnome-terminal"));
    EXPECT_EQ(reports.current()->pid, qint32(native.pid()));

    native.retitle(QStringLiteral("dev@srv-alpha: /var/log"));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.alpha); }, TestEnv::neverMs));
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
}

// The name the extension reports to is held by the running program alone: a second one (another
// data folder) finds it taken, says so, and reads the front window as on X11.
TEST_F(GnomeShell, TheProgramHoldsTheNameTheExtensionReportsTo)
{
    CompositorChecks::RunningProgram first(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(first.started());
    ASSERT_TRUE(first.waitForLog(QStringLiteral("监听已开始"), TestEnv::neverMs)) << first.log().toStdString();
    EXPECT_TRUE(first.waitForLog(QStringLiteral("Wayland 会话：剪贴板 QClipboard，前台窗口 GNOME Shell 扩展；"), 2 * TestEnv::neverMs))
        << first.log().toStdString();

    QDBusConnection bus = compositor->bus(QStringLiteral("looker"));
    const QDBusReply<uint> owner = bus.interface()->servicePid(QStringLiteral("com.yendar.app"));
    ASSERT_TRUE(owner.isValid()) << owner.error().message().toStdString();
    EXPECT_EQ(qint64(owner.value()), first.pid());

    CompositorChecks::RunningProgram second(*compositor, QStringLiteral("type"));
    ASSERT_TRUE(second.started());
    ASSERT_TRUE(second.waitForLog(QStringLiteral("监听已开始"), TestEnv::neverMs)) << second.log().toStdString();
    EXPECT_TRUE(second.waitForLog(QStringLiteral("前台窗口改用 _NET_ACTIVE_WINDOW"), 2 * TestEnv::neverMs)) << second.log().toStdString();
    EXPECT_TRUE(second.log().contains(QStringLiteral("已被占用"))) << second.log().toStdString();
    EXPECT_EQ(qint64(bus.interface()->servicePid(QStringLiteral("com.yendar.app")).value()), first.pid());
    QDBusConnection::disconnectFromBus(QStringLiteral("looker"));
}

} // namespace
