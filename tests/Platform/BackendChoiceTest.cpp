/*
 * Describes desktops as plain data and checks which backends the program would use on each, from
 * facts made up by the tests. A Session goes through facts() to the SessionFacts that
 * BackendChoice works on, and the results are compared with what is expected: the ranked
 * candidates, the one chosen per service, the hotkeys left when the portal fails, the notices for
 * the user and the log line. Rows share no state, so they can be added or reordered freely.
 */
#include "Platform/Linux/Wayland/BackendChoice.h"

#include "SessionKit.h"

#include <gtest/gtest.h>

using namespace SessionKit;

namespace {

using Clip = BackendChoice::Clipboard;
using Front = BackendChoice::FrontWindow;

// Rows that differ in one offer show what decides. Mutter alone is enough for the plain Qt
// clipboard, but the extension as front-window source needs the shell too; with neither
// data-control nor mutter a Wayland session gets qtUnbridged, even under KWin.
TEST(BackendChoiceTest, ChoosesEachServiceFromWhatTheSessionOffers)
{
    struct Case {
        const char* session;
        // Filled by position: Wayland session or not, the Wayland globals offered, the names on
        // the session bus, whether sway's IPC is there, whether the GNOME extension is on. A
        // member added in the middle would shift the meaning of every row.
        Session offered;
        Clip clipboard;
        Front frontWindow;
        // A front-window source to fall back on, expected where a Wayland session has both sway's
        // IPC and foreign-toplevel; {} in a row is nullopt, meaning none.
        std::optional<Front> second;
    };
    const Case cases[] = {
        {"X11 session: today's code, whatever else is around", {false, {ext, toplevel}, {kwin}, true, false}, Clip::qt, Front::x11, {}},
        {"sway 1.7", {true, {wlr, toplevel}, {}, true, false}, Clip::wlrDataControl, Front::swayIpc, Front::foreignToplevel},
        {"a wlroots compositor without sway's IPC", {true, {wlr, toplevel}, {}, false, false}, Clip::wlrDataControl, Front::foreignToplevel, {}},
        {"sway IPC alone", {true, {wlr}, {}, true, false}, Clip::wlrDataControl, Front::swayIpc, {}},
        {"KWin 5.27", {true, {wlr}, {kwin}, false, false}, Clip::wlrDataControl, Front::kwinScript, {}},
        {"KWin 6.5: ext only", {true, {ext}, {kwin}, false, false}, Clip::extDataControl, Front::kwinScript, {}},
        {"both data-controls: ext first", {true, {ext, wlr}, {}, false, false}, Clip::extDataControl, Front::x11, {}},
        {"GNOME Shell", {true, {}, {shell, mutter}, false, false}, Clip::qt, Front::gnomeExtension, {}},
        {"GNOME with the extension on", {true, {}, {shell, mutter}, false, true}, Clip::qt, Front::gnomeExtension, {}},
        {"mutter without the shell", {true, {}, {mutter}, false, false}, Clip::qt, Front::x11, {}},
        {"a compositor with nothing of it (weston)", {true, {}, {}, false, false}, Clip::qtUnbridged, Front::x11, {}},
        {"KWin that lost data-control", {true, {}, {kwin}, false, false}, Clip::qtUnbridged, Front::kwinScript, {}},
    };
    for (const Case& c : cases) {
        const BackendChoice choice = BackendChoice::choose(c.offered.facts());
        EXPECT_EQ(choice.clipboard, c.clipboard) << c.session;
        EXPECT_EQ(choice.frontWindow, c.frontWindow) << c.session;
        EXPECT_EQ(choice.frontWindowSecond, c.second) << c.session;
    }
}

TEST(BackendChoiceTest, TheDesktopsNameDecidesNothing)
{
    // The facts carry no desktop name at all: two sessions that offer the same choose the same.
    Session sway{true, {wlr, toplevel}, {}, true, false};
    EXPECT_EQ(BackendChoice::choose(sway.facts()), BackendChoice::choose(sway.facts()));
}

TEST(BackendChoiceTest, NoticesOnlyWhereSomethingDoesNotWork)
{
    struct Case {
        const char* session;
        Session offered;
        bool clipboardNotice;
        bool frontWindowNotice;
    };
    const Case cases[] = {
        {"sway", {true, {wlr, toplevel}, {}, true, false}, false, false},
        {"KWin", {true, {wlr}, {kwin}, false, false}, false, false},
        {"GNOME without the extension", {true, {}, {shell, mutter}, false, false}, false, true},
        {"GNOME with it", {true, {}, {shell, mutter}, false, true}, false, false},
        {"no data-control, no bridge", {true, {}, {}, false, false}, true, false},
        {"X11", {false, {}, {}, false, false}, false, false},
    };
    for (const Case& c : cases) {
        const SessionFacts facts = c.offered.facts();
        const BackendChoice choice = BackendChoice::choose(facts);
        EXPECT_EQ(BackendChoice::clipboardNotice(choice).has_value(), c.clipboardNotice) << c.session;
        // The facts are needed beside the choice: both GNOME rows choose gnomeExtension, and the
        // facts alone tell whether it is on. Falling back to the X11 front window, as in the row
        // without a bridge, gives no notice.
        EXPECT_EQ(BackendChoice::frontWindowNotice(facts, choice).has_value(), c.frontWindowNotice) << c.session;
    }
}

TEST(BackendChoiceTest, TheLogLineNamesTheChoiceAndWhatWasOffered)
{
    Session sway{true, {wlr, toplevel}, {}, true, false};
    const SessionFacts facts = sway.facts();
    const QString line = BackendChoice::logLine(facts, BackendChoice::choose(facts));
    // The start of the line is fixed word for word and in order: clipboard, front window, its
    // second source, typing, hotkeys. Typing reads copy-only because this session offers no
    // virtual keyboard and no portal; the hotkeys follow from sway's IPC being there.
    EXPECT_TRUE(line.startsWith(QStringLiteral("Wayland 会话：剪贴板 wlr-data-control，前台窗口 sway IPC，备用 foreign-toplevel；打字 只复制；热键 sway bindsym；"))) << line.toStdString();
    // After the choice the line goes on with what was offered, a Wayland global with its version
    // and the sign of sway's IPC, so that a log shows why a backend was picked.
    EXPECT_TRUE(line.contains(QStringLiteral("zwlr_data_control_manager_v1 v1"))) << line.toStdString();
    EXPECT_TRUE(line.contains(QStringLiteral("SWAYSOCK"))) << line.toStdString();

    Session gnome{true, {}, {shell}, false, false};
    const SessionFacts gnomeFacts = gnome.facts();
    EXPECT_TRUE(BackendChoice::logLine(gnomeFacts, BackendChoice::choose(gnomeFacts)).contains(QStringLiteral("扩展未启用")));

    Session x11{false, {}, {}, false, false};
    // Equality, not a prefix: under X11 the line ends after the front window, with no list of
    // offers and nothing on typing or hotkeys.
    EXPECT_EQ(BackendChoice::logLine(x11.facts(), BackendChoice::choose(x11.facts())),
              QStringLiteral("X11 会话：剪贴板 QClipboard，前台窗口 _NET_ACTIVE_WINDOW"));
}

} // namespace

namespace {

// The compositor's own way of typing wins over the RemoteDesktop portal, and copying alone remains
// where there is neither. For hotkeys the portal's shortcuts come before GNOME's keybinding, and
// X11 is what remains. An X11 session takes X11 for both, whatever else is offered.
TEST(BackendChoiceTest, ChoosesTypingAndHotkeysFromWhatTheSessionOffers)
{
    using Typing = BackendChoice::Typing;
    using Hotkeys = BackendChoice::Hotkeys;
    struct Case {
        const char* session;
        Session offered;
        // Kept apart from the session because they go into the facts by hand below; the candidates
        // table passes its portals as a sixth Session member instead.
        QStringList portals;
        Typing typing;
        Hotkeys hotkeys;
        // What is left once the portal's session fails to open. It equals hotkeys in rows without
        // the shortcuts portal; KWin goes from portalShortcuts to x11, GNOME 48 to
        // gnomeKeybinding.
        Hotkeys withoutPortal;
    };
    const Case cases[] = {
        {"X11 session", {false, {keyboard}, {shell}, true, false}, {remoteDesktop, shortcuts}, Typing::x11, Hotkeys::x11, Hotkeys::x11},
        {"sway 1.7", {true, {wlr, toplevel, keyboard}, {}, true, false}, {}, Typing::virtualKeyboard, Hotkeys::swayBinding,
         Hotkeys::swayBinding},
        {"a wlroots compositor without sway's IPC", {true, {wlr, keyboard}, {}, false, false}, {}, Typing::virtualKeyboard, Hotkeys::x11,
         Hotkeys::x11},
        {"KWin 5.27 with our desktop entry", {true, {wlr, fakeInput}, {kwin}, false, false}, {remoteDesktop, shortcuts},
         Typing::kdeFakeInput, Hotkeys::portalShortcuts, Hotkeys::x11},
        {"KWin without it: the portal types", {true, {wlr}, {kwin}, false, false}, {remoteDesktop, shortcuts},
         Typing::remoteDesktopPortal, Hotkeys::portalShortcuts, Hotkeys::x11},
        {"GNOME 43", {true, {}, {shell, mutter}, false, false}, {remoteDesktop}, Typing::remoteDesktopPortal, Hotkeys::gnomeKeybinding,
         Hotkeys::gnomeKeybinding},
        // The portal is tried; where its session does not open (GNOME 43 with KDE's portal
        // installed beside), GNOME's keybinding.
        {"GNOME 48: the portal's shortcuts", {true, {}, {shell, mutter}, false, false}, {remoteDesktop, shortcuts},
         Typing::remoteDesktopPortal, Hotkeys::portalShortcuts, Hotkeys::gnomeKeybinding},
        {"nothing that types (weston)", {true, {}, {}, false, false}, {}, Typing::copyOnly, Hotkeys::x11, Hotkeys::x11},
    };
    for (const Case& c : cases) {
        SessionFacts facts = c.offered.facts();
        for (const QString& portal : c.portals)
            facts.portalVersions.insert(portal, 1);
        const BackendChoice choice = BackendChoice::choose(facts);
        EXPECT_EQ(choice.typing, c.typing) << c.session;
        EXPECT_EQ(choice.hotkeys, c.hotkeys) << c.session;
        EXPECT_EQ(BackendChoice::hotkeysWithoutPortal(facts), c.withoutPortal) << c.session;
    }
}

} // namespace

namespace {

// Every backend each desktop offers a service, best first: what the services' loops try in
// turn. The last of each needs nothing of the session.
TEST(BackendChoiceTest, OffersEachServiceItsCandidatesBestFirst)
{
    using Typing = BackendChoice::Typing;
    using Hotkeys = BackendChoice::Hotkeys;
    struct Case {
        const char* desktop;
        Session offered;
        // Four lists by position: clipboard, front window, typing, hotkeys. KWin 6.5 traced: ext
        // and wlr are both offered, so both precede qtUnbridged; fake input is there but no
        // RemoteDesktop portal, so typing drops from kdeFakeInput straight to copyOnly.
        BackendChoice::Candidates candidates;
    };
    const Case cases[] = {
        {"X11, whatever else is around", {false, {wlr, keyboard}, {kwin}, true, false, {shortcuts}},
         {{Clip::qt}, {Front::x11}, {Typing::x11}, {Hotkeys::x11}}},
        {"sway 1.7", {true, {wlr, toplevel, keyboard}, {}, true, false, {}},
         {{Clip::wlrDataControl, Clip::qtUnbridged}, {Front::swayIpc, Front::foreignToplevel, Front::x11},
          {Typing::virtualKeyboard, Typing::copyOnly}, {Hotkeys::x11}}},
        {"sway with KDE's portal installed", {true, {wlr, toplevel, keyboard}, {}, true, false, {shortcuts, remoteDesktop}},
         {{Clip::wlrDataControl, Clip::qtUnbridged}, {Front::swayIpc, Front::foreignToplevel, Front::x11},
          {Typing::virtualKeyboard, Typing::remoteDesktopPortal, Typing::copyOnly}, {Hotkeys::portalShortcuts, Hotkeys::x11}}},
        {"KWin 5.27 before it read our entry", {true, {wlr}, {kwin}, false, false, {}},
         {{Clip::wlrDataControl, Clip::qtUnbridged}, {Front::kwinScript, Front::x11}, {Typing::copyOnly}, {Hotkeys::x11}}},
        {"KWin 5.27 with its portal and our entry", {true, {wlr, fakeInput}, {kwin}, false, false, {shortcuts, remoteDesktop}},
         {{Clip::wlrDataControl, Clip::qtUnbridged}, {Front::kwinScript, Front::x11},
          {Typing::kdeFakeInput, Typing::remoteDesktopPortal, Typing::copyOnly}, {Hotkeys::portalShortcuts, Hotkeys::x11}}},
        {"KWin 6.5", {true, {ext, wlr, fakeInput}, {kwin}, false, false, {shortcuts}},
         {{Clip::extDataControl, Clip::wlrDataControl, Clip::qtUnbridged}, {Front::kwinScript, Front::x11},
          {Typing::kdeFakeInput, Typing::copyOnly}, {Hotkeys::portalShortcuts, Hotkeys::x11}}},
        {"GNOME 43", {true, {}, {shell, mutter}, false, false, {remoteDesktop}},
         {{Clip::qt}, {Front::gnomeExtension, Front::x11}, {Typing::remoteDesktopPortal, Typing::copyOnly}, {Hotkeys::x11}}},
        {"GNOME 43 with KDE's portal installed", {true, {}, {shell, mutter}, false, false, {remoteDesktop, shortcuts}},
         {{Clip::qt}, {Front::gnomeExtension, Front::x11}, {Typing::remoteDesktopPortal, Typing::copyOnly},
          {Hotkeys::portalShortcuts, Hotkeys::x11}}},
        {"mutter without its portal", {true, {}, {mutter}, false, false, {}},
         {{Clip::qt}, {Front::x11}, {Typing::copyOnly}, {Hotkeys::x11}}},
    };
    for (const Case& c : cases) {
        const SessionFacts facts = c.offered.facts();
        const BackendChoice::Candidates offered = BackendChoice::candidates(facts);
        // Lists compare element by element, so a wrong order fails like a missing entry.
        EXPECT_EQ(offered.clipboard, c.candidates.clipboard) << c.desktop;
        EXPECT_EQ(offered.frontWindow, c.candidates.frontWindow) << c.desktop;
        EXPECT_EQ(offered.typing, c.candidates.typing) << c.desktop;
        EXPECT_EQ(offered.hotkeys, c.candidates.hotkeys) << c.desktop;
        // The choice is the first of each.
        const BackendChoice choice = BackendChoice::choose(facts);
        // first() needs a non-empty list. Hotkeys are left out of this comparison because the
        // choice may name a way that is no candidate: for sway 1.7 the table above expects
        // swayBinding, while the only candidate here is x11.
        EXPECT_EQ(choice.clipboard, offered.clipboard.first()) << c.desktop;
        EXPECT_EQ(choice.frontWindow, offered.frontWindow.first()) << c.desktop;
        EXPECT_EQ(choice.typing, offered.typing.first()) << c.desktop;
    }
}

} // namespace
