// Under a real headless GNOME Shell 43 with our extension laid out from the bundle and enabled:
// the probe sees the extension running, and its reports of the focused window reach the
// program's receiver and choose the target. One Shell for the whole file.
#include "CompositorChecks.h"

#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/ReportedFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"

#include <QDBusConnection>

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
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), 5000)) << native.lines().join(QLatin1Char('\n')).toStdString();

    const CompositorChecks::TwoServers servers;
    auto target = [&] { return servers.target(reports.current()); };
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.beta); }, 5000))
        << CompositorChecks::describe(reports.current());
    EXPECT_EQ(reports.current()->windowClass, QStringLiteral("Gnome-terminal"));
    EXPECT_EQ(reports.current()->pid, qint32(native.pid()));

    native.retitle(QStringLiteral("dev@srv-alpha: /var/log"));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.alpha); }, 5000));
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
}

} // namespace
