// The paste target when the desktop does not tell the front window's title, through the
// program's objects over fakes: what the user meets at each step of the fallback order (the
// server the path is typed for, the toast, the panel).
#include "App/AppStateKit.h"
#include "Paste/PasteController.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/TestEnv.h"

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

constexpr qint32 terminalPid = 4242;

SSHSession sessionTo(const QString& host)
{
    return SSHSession{QStringLiteral("u"), host, std::nullopt};
}

// The servers connected and one shot taken, which each reached.
void startWithAShot(World& w)
{
    w.core->start();
    ASSERT_TRUE(waitUntil([&] {
        for (const Server& server : w.core->registry.servers()) {
            if (server.enabled && !w.core->registry.status(server.id).is<ServerRegistry::Status::Connected>())
                return false;
        }
        return true;
    }));
    ASSERT_TRUE(w.capture(World::distinct(1)));
    ASSERT_EQ(w.core->shots.shots().size(), 1);
}

// A terminal in front whose title the desktop keeps to itself.
void frontWithoutTitle(World& w)
{
    w.front.info = FrontWindow::Info{QStringLiteral("foot"), terminalPid, std::nullopt};
}

// The line of the press's pasted toast, once the token is typed.
QString pastedLine(World& w)
{
    if (!waitUntil([&] { return !w.keys.typed().isEmpty() && !w.core->paste.isBusy(); }))
        return QStringLiteral("(nothing typed)");
    for (const Toast& toast : w.toasts) {
        if (toast.kind == ToastKind::pasted)
            return toast.line;
    }
    return QStringLiteral("(no pasted toast)");
}

} // namespace

TEST(AppStatePasteTarget, AnUnknownTitleGoesByTheFallbackOrder)
{
    struct Case {
        const char* what;
        QList<Server> servers;
        QList<SSHSession> underTerminal;
        QList<SSHSession> sessions;
        QString pasted;
    };
    const Case cases[] = {
        {"the terminal's own ssh child, before every other session",
         {makeServer("A"), makeServer("B")},
         {sessionTo("b.example")},
         {sessionTo("a.example")},
         "截图1 → B"},
        {"an ssh child by the server's keyword",
         {makeServer("A"), makeServer("B")},
         {sessionTo("B.EXAMPLE")},
         {},
         "截图1 → B"},
        {"the only ready server", {makeServer("A"), makeServer("B", false)}, {}, {sessionTo("b.example")}, "截图1 → A"},
        {"the one server that the local ssh sessions go to",
         {makeServer("A"), makeServer("B")},
         {},
         {sessionTo("b.example"), sessionTo("elsewhere.example")},
         "截图1 → B"},
    };
    for (const Case& c : cases) {
        World w(c.servers);
        w.sessionsUnder[terminalPid] = c.underTerminal;
        w.sessions = c.sessions;
        startWithAShot(w);
        frontWithoutTitle(w);
        w.hotkeys.press("⌥⌘3");
        EXPECT_EQ(pastedLine(w), c.pasted) << c.what;
        EXPECT_EQ(w.router.count("togglePanel"), 0) << c.what;
    }
}

TEST(AppStatePasteTarget, WhenNothingDecidesThePanelOpensAndNothingIsTyped)
{
    World w({makeServer("A"), makeServer("B")});
    w.sessions = {sessionTo("a.example"), sessionTo("b.example")};
    startWithAShot(w);
    frontWithoutTitle(w);
    TestEnv::markLog();
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(waitUntil([&] { return w.router.count("togglePanel") == 1; }));
    EXPECT_TRUE(waitUntil([&] { return !w.core->paste.isBusy(); }));
    EXPECT_TRUE(w.keys.typed().isEmpty());
    EXPECT_TRUE(TestEnv::logSinceMark().contains("⌥⌘3：前台窗口的标题不明（foot），选不出服务器，打开面板"));

    // An open panel is left open.
    w.router.visible = true;
    w.core->paste.hotkeyPressed();
    EXPECT_TRUE(waitUntil([&] { return !w.core->paste.isBusy(); }));
    EXPECT_EQ(w.router.count("togglePanel"), 1);
}

// The paste key closes an open panel; a desktop may go on naming the closed panel in front for
// a while (its report comes late on a busy machine). The paste waits for the terminal and types
// there, neither taking the panel for the front application nor giving up early.
TEST(AppStatePasteTarget, APasteFromThePanelWaitsWhileTheDesktopStillNamesOurWindow)
{
    World w({makeServer("A")});
    startWithAShot(w);
    w.core->hotkeys.install(w.core->settings.settings());
    w.front.info = FrontWindow::Info{QStringLiteral("Yendar"), 77, QStringLiteral("Yendar"), true};
    w.router.visible = true;
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(waitUntil([&] { return w.router.count("hidePanel") == 1 && w.front.reads >= 3; }));
    EXPECT_TRUE(w.keys.typed().isEmpty());
    EXPECT_TRUE(w.toasts.isEmpty());

    w.front.set("XTerm", "dev@a.example: ~");
    EXPECT_EQ(pastedLine(w), "截图1 → A");
}

// A paste records its server in state.json; after a restart that server is the last resort,
// and the toast says it was chosen so.
TEST(AppStatePasteTarget, TheServerLastPastedToOutlivesARestartAndTheToastNamesIt)
{
    World w({makeServer("A"), makeServer("B")});
    startWithAShot(w);
    w.front.set("XTerm", "dev@b.example: ~");
    w.hotkeys.press("⌥⌘3");
    ASSERT_EQ(pastedLine(w), "截图1 → B");

    w.drop();
    w.build(false);
    w.toasts.clear();
    w.keys.calls.clear();
    w.core->start();
    ASSERT_TRUE(waitUntil([&] {
        return w.core->registry.status(w.server("A").id).is<ServerRegistry::Status::Connected>()
               && w.core->registry.status(w.server("B").id).is<ServerRegistry::Status::Connected>();
    }));
    frontWithoutTitle(w);
    TestEnv::markLog();
    w.hotkeys.press("⌥⌘3");
    EXPECT_EQ(pastedLine(w), "截图1 → B（上次粘贴的服务器）");
    EXPECT_TRUE(TestEnv::logSinceMark().contains("⌥⌘3：前台窗口的标题不明（foot），上次粘贴的服务器 B"));

    // In the copy-only mode the toast names it too.
    Settings settings = w.core->settings.settings();
    settings.pasteMode = PasteMode::zeroPermission;
    w.core->settings.set(settings);
    w.toasts.clear();
    w.core->paste.hotkeyPressed();
    ASSERT_TRUE(waitUntil([&] { return !w.toasts.isEmpty() && !w.core->paste.isBusy(); }));
    EXPECT_EQ(w.toasts.last().line, "已复制「截图1」在 B（上次粘贴的服务器）上的路径，在终端里 Ctrl+Shift+V");
}

// On X11 no front window means nothing is in front: the press does nothing. On a Wayland
// session it means the desktop did not say, and the fallback order decides.
TEST(AppStatePasteTarget, NoFrontWindowIsAQuestionOnlyOnAWaylandSession)
{
    World w({makeServer("A")});
    startWithAShot(w);
    w.front.info.reset();
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return w.front.reads >= 1; }, TestEnv::neverMs));
    TestEnv::runEventsUntil([] { return false; }, 200);
    EXPECT_EQ(w.front.reads, 1);
    EXPECT_TRUE(w.toasts.isEmpty() || w.toasts.last().kind != ToastKind::pasted);
    EXPECT_TRUE(w.keys.typed().isEmpty());

    w.drop();
    w.waylandSession = true;
    w.build(false);
    startWithAShot(w);
    w.front.info.reset();
    w.hotkeys.press("⌥⌘3");
    EXPECT_EQ(pastedLine(w), "截图1 → A");
}
