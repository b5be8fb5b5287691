// Under a real headless KWin 5.27 with XWayland: the session probe, the data-control clipboard,
// and the front window from our KWin script's reports. One KWin for the whole file.
#include "CompositorChecks.h"

#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/KWinScript.h"
#include "Platform/Linux/Wayland/ReportedFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusReply>

#include <unistd.h>

namespace {

class KWin : public CompositorTest<WaylandCompositor::Kind::kwin> {
};

TEST_F(KWin, TheProbeFindsDataControlAndKWin)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("probe"));
    const SessionFacts facts = SessionProbe::run(compositor->waylandDisplay().toUtf8(), QString(), bus);
    EXPECT_TRUE(facts.wayland);
    EXPECT_TRUE(facts.hasGlobal(QLatin1String(SessionFacts::wlrDataControl)));
    EXPECT_FALSE(facts.hasGlobal(QLatin1String(SessionFacts::foreignToplevel)));
    EXPECT_TRUE(facts.hasName(QLatin1String(SessionFacts::kwinName)));
    EXPECT_FALSE(facts.hasName(QLatin1String(SessionFacts::shellName)));
    EXPECT_FALSE(facts.swayIpc);

    const BackendChoice choice = BackendChoice::choose(facts);
    EXPECT_EQ(choice.clipboard, BackendChoice::Clipboard::wlrDataControl);
    EXPECT_EQ(choice.frontWindow, BackendChoice::FrontWindow::kwinScript);
    EXPECT_EQ(choice.frontWindowSecond, std::nullopt);
    QDBusConnection::disconnectFromBus(QStringLiteral("probe"));
}

TEST_F(KWin, DataControlSeesANativeCopyAndSetsTheNativePaste)
{
    CompositorChecks::watchesANativeCopyAndSetsTheNativePaste(*compositor, DataControlClipboard::Protocol::wlr);
}

TEST_F(KWin, TheScriptReportsTheActiveWindowAndItChoosesTheTarget)
{
    QDBusConnection bus = compositor->bus(QStringLiteral("ours"));
    ReportedFrontWindow reports(bus, QLatin1String(SessionFacts::kwinName), ::getuid(), qint32(::getpid()));
    ASSERT_TRUE(reports.listen());
    KWinScript script(bus, compositor->runtimeDir() + QStringLiteral("/yendar"));
    ASSERT_TRUE(script.load(bus.baseService()));

    TestWindowProcess native;
    ASSERT_TRUE(native.start(compositor->clientEnvironment(), QStringLiteral("wayland"), QStringLiteral("ops@srv-beta: ~"),
                             QStringLiteral("org.kde.konsole")));
    ASSERT_TRUE(native.waitForLine(QStringLiteral("ACTIVE 1"), 5000));

    const CompositorChecks::TwoServers servers;
    auto target = [&] { return servers.target(reports.current()); };
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.beta); }, 5000))
        << CompositorChecks::describe(reports.current());
    EXPECT_EQ(reports.current()->windowClass, QStringLiteral("konsole"));
    EXPECT_EQ(reports.current()->pid, qint32(native.pid()));

    native.retitle(QStringLiteral("dev@srv-alpha: /var/log"));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return target() == PasteTarget::toServer(servers.alpha); }, 5000));

    // An XWayland terminal that takes focus is reported by its class.
    TestWindowProcess xwayland;
    ASSERT_TRUE(xwayland.start(compositor->clientEnvironment(), QStringLiteral("xcb"), QStringLiteral("XWIN ops@srv-beta"),
                               QStringLiteral("XTerm")));
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return reports.current() && reports.current()->windowClass == QStringLiteral("XTerm"); }, 5000))
        << CompositorChecks::describe(reports.current());
    EXPECT_EQ(target(), PasteTarget::toServer(servers.beta));

    script.unload();
    QDBusConnection::disconnectFromBus(QStringLiteral("ours"));
}

TEST_F(KWin, TheProgramCapturesANativeCopyAndItsCopiedPathReachesANativePaste)
{
    CompositorChecks::theProgramCapturesANativeCopyAndCopiesItsPath(
        *compositor, QStringLiteral("Wayland 会话：剪贴板 wlr-data-control，前台窗口 KWin 脚本"));

    // The program's script went with it.
    QDBusConnection bus = compositor->bus(QStringLiteral("after"));
    QDBusMessage loaded = QDBusMessage::createMethodCall(QStringLiteral("org.kde.KWin"), QStringLiteral("/Scripting"),
                                                         QStringLiteral("org.kde.kwin.Scripting"), QStringLiteral("isScriptLoaded"));
    loaded << QString::fromLatin1(KWinScript::pluginName);
    const QDBusReply<bool> reply = bus.call(loaded);
    ASSERT_TRUE(reply.isValid()) << reply.error().message().toStdString();
    EXPECT_FALSE(reply.value());
    QDBusConnection::disconnectFromBus(QStringLiteral("after"));
}

} // namespace
