// The main road of the program end to end, with the real program objects: another client
// (xclip) puts a screenshot on the clipboard of a private Xvfb with openbox, the shot reaches
// a real sshd through the real connect flow and uploader byte for byte, and the paste hotkey
// pressed with xdotool over an xterm whose title names the server types the exact token into
// it, whose path exists on the server.
#include "Storage/DataLayout.h"
#include "Platform/WakeSignal.h"
#include "WebService/WebServiceSession.h"
#include "App/CaptureRoad.h"
#include "App/FakeDesktopRoad.h"
#include "App/FakeWindowRouter.h"
#include "Main/AppCore.h"
#include "Paste/HotkeyCenter.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/WakeSignal.h"
#include "Uploads/UploaderReceiverTransport.h"
#include "fixtures/FakeCompositor.h"

#include "Platform/Linux/X11/QtClipboard.h"
#include "Platform/Linux/X11/X11Accessibility.h"
#include "Platform/Linux/X11/X11FrontWindow.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "fixtures/FakeDesktopHotkeys.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Servers/ConnectFlowSshdKit.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/ChildProcess.h"
#include "Uploads/Uploader.h"
#include "fixtures/FakeLaunchItems.h"
#include "fixtures/ManualClock.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"
#include "fixtures/X11Tools.h"
#include "fixtures/Xclip.h"
#include "fixtures/XtermWindow.h"
#include "fixtures/XvfbServer.h"

#include "fixtures/QtPrinters.h"


#include <gtest/gtest.h>

using namespace ConnectFlowSshdKit;

namespace {

QString display()
{
    return QString::fromLocal8Bit(qgetenv("DISPLAY"));
}

// The program's objects over a private Xvfb with a window manager, and a server added as the
// user pastes its address and set up by the real connect flow.
struct Road {
    SshdServer& sshd;
    ConnectSshd access{sshd};
    XvfbServer windowManager;
    XConnection connection;
    QtClipboard clipboard;
    X11Hotkeys hotkeys{connection};
    FakeDesktopHotkeys desktopHotkeys;
    X11KeyInjector keys{connection};
    X11FrontWindow front{connection};
    X11Accessibility accessibility{connection};
    FakeLaunchItems launchItems;
    LinuxMachineInfoSource machine;
    FakeCompositor compositor;
    WakeSignal wake;
    FakeDesktopRoad road;
    FakeWindowRouter router;
    // The watcher ignores what arrives in its first two seconds: this clock is past them.
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    WebServiceSession webService;
    std::unique_ptr<AppCore> core;
    QStringList toasts;
    QUuid id;

    explicit Road(SshdServer& server) : sshd(server) {}

    void start()
    {
        access.writeClientConfig(true);
        ASSERT_TRUE(windowManager.startWindowManager(display()));
        ASSERT_TRUE(connection.isOpen());
        const PlatformServices platform{.clipboard = clipboard,
                                        .hotkeys = hotkeys,
                                        .desktopHotkeys = desktopHotkeys,
                                        .keys = keys,
                                        .frontWindow = front,
                                        .accessibility = accessibility,
                                        .launchItems = launchItems,
                                        .machine = machine,
                                        .compositor = compositor,
                                        .wake = wake,
                                        .clock = clock,
                                        .unshiftedKeysym = [](quint32, quint32 keysym) { return keysym; },
                                        .waylandSession = false,
                                        .road = road};
        UpdaterEnvironment updater = UpdaterEnvironment::system();
        updater.runsAsBundle = false;
        AppCore::Outside outside{
            .launch = {.applies = false, .isAgent = false, .relaunchFlag = TestEnv::layout().relaunchFlag(), .program = QString()},
            .updater = updater,
            .registryFlow = std::make_shared<SystemRegistryFlow>(access.context(), TestEnv::localSystem().hostName),
            .transport = std::make_shared<UploaderReceiverTransport>(TestEnv::layout().sshConfig()),
            .sessions = Uploader::SessionSource(),
            .sessionsUnder = {},
            .typing = Typist::Timing(),
            .local = TestEnv::localSystem(),
            .openUrl = [](const QUrl&) {}};
        core = std::make_unique<AppCore>(Store(TestEnv::layout()), platform, std::move(outside),
                                         webService, router);
        const auto collect = [this](const QString& line, ToastKind) { toasts << line; };
        QObject::connect(&core->road, &CaptureRoad::toast, &core->road, collect);
        QObject::connect(&core->paste, &PasteController::toast, &core->paste, collect);
        QObject::connect(&core->serverViews, &AppServerViewsHost::toast, &core->serverViews, collect);
        clock.advance(3000);
        core->start();
        ASSERT_TRUE(core->hotkeys.installed());

        const auto address = ServerAddress::parse("127.0.0.1:" + QString::number(sshd.port())).address;
        ASSERT_TRUE(address);
        id = core->registry.add(*address).id;
        ASSERT_TRUE(settled());
        ASSERT_TRUE(core->registry.status(id).is<ServerRegistry::Status::Connected>())
            << TestEnv::logText().right(2000).toStdString();
        ASSERT_TRUE(server().setup.remoteDirAbsolute);
    }
    ~Road()
    {
        if (core)
            TestEnv::runEventsUntil([&] { return core->uploader.isIdle() && core->road.isIdle(); }, TestEnv::neverMs);
    }

    bool settled()
    {
        return TestEnv::runEventsUntil(
            [&] { return !core->registry.status(id).is<ServerRegistry::Status::Connecting>(); }, 2 * TestEnv::neverMs);
    }
    Server server() const { return *core->registry.server(id); }
    // The newest shot once its upload to the server has its last outcome.
    bool uploadSettled()
    {
        return TestEnv::runEventsUntil(
            [&] {
                if (core->shots.shots().isEmpty() || !core->uploader.isIdle())
                    return false;
                const auto it = core->shots.shots().last().uploads.constFind(server().idText());
                return it != core->shots.shots().last().uploads.constEnd()
                       && it->state != Upload::State::uploading && it->state != Upload::State::pending;
            },
            TestEnv::neverMs);
    }
};

} // namespace

// Each test starts on a connected road.
class ScreenshotRoadX11 : public ::testing::Test {
protected:
    void SetUp() override
    {
        SSHD_START_OR_SKIP(sshd);
        ASSERT_TRUE(sshd.authorizeOwnKey());
        road = std::make_unique<Road>(sshd);
        road->start();
    }

    SshdServer sshd;
    std::unique_ptr<Road> road;
};

TEST_F(ScreenshotRoadX11, FromTheClipboardToTheServerAndIntoTheTerminal)
{
    AppCore& core = *road->core;
    const Server server = road->server();

    // Another client copies a screenshot.
    QTemporaryDir dir;
    const QString file = dir.path() + "/screenshot.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({1920, 1080}), file));
    Xclip xclip(file, QStringLiteral("image/png"));
    ASSERT_TRUE(xclip.started());
    ASSERT_TRUE(road->uploadSettled()) << TestEnv::logText().right(2000).toStdString();
    ASSERT_EQ(core.shots.shots().size(), 1);
    const Shot shot = core.shots.shots().last();
    ASSERT_EQ(shot.uploads.value(server.idText()).state, Upload::State::done)
        << shot.uploads.value(server.idText()).error.value_or("").toStdString();
    const QString remote = *server.setup.remoteDirAbsolute + "/shots/" + shot.name;
    EXPECT_EQ(shot.uploads.value(server.idText()).remotePath, remote);
    EXPECT_EQ(readFile(remote), readFile(shot.localPath));
    EXPECT_FALSE(readFile(remote).isEmpty());

    // The paste hotkey over a terminal whose title names the server.
    XtermWindow xterm;
    ASSERT_TRUE(xterm.start(display(), sshd.user() + "@127.0.0.1: ~/project", XtermWindow::lineScript()));
    ASSERT_TRUE(X11Tools::activate(display(), xterm.window()));
    ASSERT_TRUE(X11Tools::run(display(), "xdotool", {"key", "alt+super+3"}));
    const QString token = "截图" + QString::number(shot.n) + ": " + remote + " ";
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return shot.pasted < core.shots.shots().last().pasted; }, TestEnv::neverMs))
        << TestEnv::logText().right(2000).toStdString();
    ASSERT_TRUE(X11Tools::run(display(), "xdotool", {"key", "Return"}));
    const std::optional<QByteArray> typed = xterm.waitOutput(10000);
    ASSERT_TRUE(typed);
    EXPECT_EQ(QString::fromUtf8(*typed), token);
    // The path in the token is the file on the server.
    const SshdServer::Result exists = sshd.ssh("test -f '" + remote + "' && echo there");
    EXPECT_EQ(exists.out, "there\n") << exists.err.toStdString();
    EXPECT_TRUE(TestEnv::logText().contains("⌥⌘3 截图" + QString::number(shot.n) + " → " + server.name));

    xterm.stop();

    // A hotkey whose own key comes early in the token: released after its modifiers, that key
    // is still down when typing starts, and its character must not be lost in it.
    Settings changed = core.settings.settings();
    changed.hotkeyPaste = "⌥⌘P";
    core.settings.set(changed);
    XtermWindow second;
    ASSERT_TRUE(second.start(display(), sshd.user() + "@127.0.0.1: ~", XtermWindow::lineScript()));
    ASSERT_TRUE(X11Tools::activate(display(), second.window()));
    const int pasted = core.shots.shots().last().pasted;
    ASSERT_TRUE(X11Tools::run(display(), "xdotool", {"key", "alt+super+p"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return core.shots.shots().last().pasted > pasted; }, TestEnv::neverMs));
    ASSERT_TRUE(X11Tools::run(display(), "xdotool", {"key", "Return"}));
    const std::optional<QByteArray> again = second.waitOutput(10000);
    ASSERT_TRUE(again);
    EXPECT_EQ(QString::fromUtf8(*again), token);
    second.stop();
}

// The program key refused behind the program's back: the upload fails, the server says why,
// and the server's status carries that reason (the card and the panel show it); the paste
// hotkey names it instead of asking for another press that would meet it again. Connecting
// again ("重试") mends it.
TEST_F(ScreenshotRoadX11, AnUploadTheServerRefusesIsShownWithItsReason)
{
    AppCore& core = *road->core;
    Road& road = *this->road;
    ASSERT_TRUE(sshd.writeAuthorizedKeys((sshd.ownPublicLine() + u'\n').toUtf8()));
    SSHConfig::closeSharedConnection(road.server(), TestEnv::layout().sshConfig(), ChildProcess::ssh());

    QTemporaryDir dir;
    const QString file = dir.path() + "/screenshot.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({800, 600}), file));
    Xclip xclip(file, QStringLiteral("image/png"));
    ASSERT_TRUE(xclip.started());
    ASSERT_TRUE(road.uploadSettled()) << TestEnv::logText().right(2000).toStdString();
    const Shot shot = core.shots.shots().last();
    ASSERT_EQ(shot.uploads.value(road.server().idText()).state, Upload::State::failed);
    const QString reason = ReceiverProtocol::keyRejectedMessage();
    EXPECT_EQ(core.registry.status(road.id).uploadFailure(), reason);
    EXPECT_FALSE(core.registry.status(road.id).isWorking());

    XtermWindow xterm;
    ASSERT_TRUE(xterm.start(display(), sshd.user() + "@127.0.0.1: ~/project", XtermWindow::lineScript()));
    ASSERT_TRUE(X11Tools::activate(display(), xterm.window()));
    road.toasts.clear();
    ASSERT_TRUE(X11Tools::run(display(), "xdotool", {"key", "alt+super+3"}));
    const QString answer = "❌ 截图" + QString::number(shot.n) + " 没传到 " + road.server().name + "：" + reason;
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return road.toasts.contains(answer); }, TestEnv::neverMs))
        << road.toasts.join(" | ").toStdString();
    EXPECT_EQ(core.shots.shots().last().pasted, 0);
    xterm.stop();

    core.registry.connect(road.id, road.server().user);
    ASSERT_TRUE(road.settled());
    EXPECT_TRUE(core.registry.status(road.id).isWorking()) << TestEnv::logText().right(2000).toStdString();
}
