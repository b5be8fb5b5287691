// The main road of the program end to end, with the real program objects: another client
// (xclip) puts a screenshot on the clipboard of a private Xvfb with openbox, the shot reaches
// a real sshd through the real connect flow and uploader byte for byte, and the paste hotkey
// pressed with xdotool over an xterm whose title names the server types the exact token into
// it, whose path exists on the server.
#include "App/AppState.h"

#include "Capture/CaptureQueue.h"
#include "Platform/Linux/QtClipboard.h"
#include "Platform/Linux/X11Accessibility.h"
#include "Platform/Linux/X11FrontWindow.h"
#include "Platform/Linux/X11Hotkeys.h"
#include "Platform/Linux/X11KeyInjector.h"
#include "Platform/Linux/XConnection.h"
#include "Servers/ConnectFlowSshdKit.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"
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

} // namespace

TEST(ScreenshotRoadX11, FromTheClipboardToTheServerAndIntoTheTerminal)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    ConnectSshd access(sshd);
    access.writeClientConfig(true);
    XvfbServer windowManager;
    ASSERT_TRUE(windowManager.startWindowManager(display()));

    XConnection connection;
    ASSERT_TRUE(connection.isOpen());
    QtClipboard clipboard;
    X11Hotkeys hotkeys(connection);
    X11KeyInjector keys(connection);
    X11FrontWindow front(connection);
    X11Accessibility accessibility(connection);
    FakeLaunchItems launchItems;

    AppServices services;
    services.clipboard = &clipboard;
    services.hotkeys = &hotkeys;
    services.keys = &keys;
    services.frontWindow = &front;
    services.accessibility = &accessibility;
    services.launchItems = &launchItems;
    services.launch = {false, false, Paths::dataDirectory(), QString()};
    services.updater.runsAsBundle = [] { return false; };
    services.registryFlow = RegistryFlow::system(access.context());
    // The watcher ignores what arrives in its first two seconds: this clock is past them.
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    services.clock = &clock;
    AppState state(Store(Paths::dataDirectory()), services);
    clock.advance(3000);
    state.start();
    ASSERT_TRUE(state.capturing());

    // The server, added as the user pastes its address, is set up by the real connect flow.
    const auto address = ServerAddress::parse("127.0.0.1:" + QString::number(sshd.port())).address;
    ASSERT_TRUE(address);
    const QUuid id = state.registry().add(*address).id;
    ASSERT_TRUE(TestEnv::runEventsUntil(
        [&] { return !state.registry().status(id).is<ServerRegistry::Status::Connecting>(); }, 120000));
    ASSERT_TRUE(state.registry().status(id).is<ServerRegistry::Status::Connected>())
        << TestEnv::logText().right(2000).toStdString();
    const Server server = *state.registry().server(id);
    ASSERT_TRUE(server.setup.remoteDirAbsolute);

    // Another client copies a screenshot.
    QTemporaryDir dir;
    const QString file = dir.path() + "/screenshot.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::uiLike({1920, 1080}), file));
    Xclip xclip(file, "image/png");
    ASSERT_TRUE(xclip.started());
    const auto uploaded = [&] {
        if (state.shots().shots().isEmpty())
            return false;
        const Shot shot = state.shots().shots().last();
        const auto it = shot.uploads.constFind(server.idText());
        return it != shot.uploads.constEnd() && it->state != Upload::State::uploading
               && it->state != Upload::State::pending;
    };
    ASSERT_TRUE(TestEnv::runEventsUntil(uploaded, 60000)) << TestEnv::logText().right(2000).toStdString();
    ASSERT_EQ(state.shots().shots().size(), 1);
    const Shot shot = state.shots().shots().last();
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
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return shot.pasted < state.shots().shots().last().pasted; }, 20000))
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
    Settings changed = state.settings();
    changed.hotkeyPaste = "⌥⌘P";
    state.setSettings(changed);
    XtermWindow second;
    ASSERT_TRUE(second.start(display(), sshd.user() + "@127.0.0.1: ~", XtermWindow::lineScript()));
    ASSERT_TRUE(X11Tools::activate(display(), second.window()));
    const int pasted = state.shots().shots().last().pasted;
    ASSERT_TRUE(X11Tools::run(display(), "xdotool", {"key", "alt+super+p"}));
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return state.shots().shots().last().pasted > pasted; }, 20000));
    ASSERT_TRUE(X11Tools::run(display(), "xdotool", {"key", "Return"}));
    const std::optional<QByteArray> again = second.waitOutput(10000);
    ASSERT_TRUE(again);
    EXPECT_EQ(QString::fromUtf8(*again), token);
    second.stop();

    TestEnv::runEventsUntil([&] { return state.uploader().isIdle() && state.captureQueue().isIdle(); }, 30000);
}
