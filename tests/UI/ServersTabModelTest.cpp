// What the servers tab shows around its cards: the notice bar, the hotkey texts, the footer in
// both forms, the card inputs and the add-server box's suggestions.
#include "UI/Servers/AddServerBoxModel.h"
#include "UI/Servers/ServersTabModel.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

using Status = ServerRegistry::Status;
using NoticeBar = ServersTabModel::NoticeBar;

namespace {

// Decodes UTF-8 bytes, so the Chinese texts and hotkey glyphs in the tables below compare as real
// QStrings.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Name and host get the same text, and the port defaults to 22 so a test spells it out only when
// it matters. The id is whatever Server gives itself; the card test keys its status table by it,
// so two servers must not share one.
Server server(const QString& host, int port = 22)
{
    Server s;
    s.name = host;
    s.host = host;
    s.port = port;
    return s;
}

} // namespace

// Unfinished onboarding wins whatever the trust or paste mode. Once it is done, the accessibility
// bar shows only when typing is not trusted and the mode is not zeroPermission, the one mode that
// gets along without it.
TEST(ServersTabModel, AtMostOneNoticeBarAndOnboardingWins)
{
    struct Case {
        bool onboardingDone;
        bool trusted;
        PasteMode mode;
        NoticeBar bar;
    };
    const QList<Case> cases = {
        {false, false, PasteMode::type, NoticeBar::onboarding},
        {false, true, PasteMode::type, NoticeBar::onboarding},
        {false, false, PasteMode::zeroPermission, NoticeBar::onboarding},
        {true, false, PasteMode::zeroPermission, NoticeBar::none},
        {true, false, PasteMode::type, NoticeBar::accessibility},
        {true, false, PasteMode::clipboard, NoticeBar::accessibility},
        {true, true, PasteMode::type, NoticeBar::none},
        {true, true, PasteMode::clipboard, NoticeBar::none},
        {true, true, PasteMode::zeroPermission, NoticeBar::none},
    };
    for (const Case& c : cases) {
        Settings settings;
        settings.onboardingDone = c.onboardingDone;
        settings.pasteMode = c.mode;
        // A failure prints the two flags and the mode, because the row itself has no name.
        EXPECT_EQ(ServersTabModel::noticeBar(settings, c.trusted), c.bar)
            << c.onboardingDone << c.trusted << int(c.mode);
    }
}

// The effective hotkey is the stored one if it parses, else the default: "⌃⇧F5" reads
// Ctrl+Shift+F5, while the texts below that are no hotkey read Alt+Super+3.
TEST(ServersTabModel, HotkeyTextsUseTheEffectivePasteHotkeyInLinuxNames)
{
    Settings settings;
    EXPECT_EQ(ServersTabModel::pasteHotkeyText(settings), q("Alt+Super+3"));
    settings.hotkeyPaste = q("⌃⇧F5");
    EXPECT_EQ(ServersTabModel::pasteHotkeyText(settings), q("Ctrl+Shift+F5"));
    // Each entry fails in its own way: a key without modifiers, nothing at all, modifiers without
    // a key, a good hotkey with a line feed behind it, and a plain word.
    for (const char* invalid : {"3", "", "⌥⌘", "⌥⌘3\n", "hello"}) {
        settings.hotkeyPaste = q(invalid);
        EXPECT_EQ(ServersTabModel::pasteHotkeyText(settings), q("Alt+Super+3")) << invalid;
        EXPECT_TRUE(ServersTabModel::accessibilityExplanation(settings).startsWith(q("按 Alt+Super+3 时 Yendar 要把「截图N: 路径」打进终端，Linux 上这要 X 显示的 XTEST 扩展")));
    }
    // The settings still hold "hello" here, so the closing sentences come out whole with an
    // unusable hotkey too.
    EXPECT_TRUE(ServersTabModel::accessibilityExplanation(settings).endsWith(
        q("它不读你的键盘。已经补上却没变绿？点「重置授权记录」，马上再查一次。")));
}

// "去开启" names what this desktop lacks for typing, in one line.
TEST(ServersTabModel, AccessibilityNeedNamesWhatTheDesktopLacks)
{
    using Lack = AccessibilityProbe::Lack;
    EXPECT_EQ(ServersTabModel::accessibilityNeed(Lack::nothing), q("这个桌面（X11）不用另外授权，已经可以打字了"));
    EXPECT_EQ(ServersTabModel::accessibilityNeed(Lack::display),
              q("Yendar 没连上 X 显示，打不了字：要在 X11 桌面里启动它（DISPLAY 要设好）"));
    EXPECT_EQ(ServersTabModel::accessibilityNeed(Lack::typingExtension),
              q("这个 X 显示没有 XTEST 扩展，Yendar 打不了字：换一个带 XTEST 的 X 服务器，或用零权限模式"));
    // This text also serves as a toast, so it must stay on one line for each of the three answers.
    for (const Lack lack : {Lack::nothing, Lack::display, Lack::typingExtension})
        EXPECT_FALSE(ServersTabModel::accessibilityNeed(lack).contains(u'\n'));
}

TEST(ServersTabModel, FooterWithAndWithoutTheDataDirectoryOverride)
{
    Settings settings;
    // Without an override the left text is built from the two counts and the hotkey; the data path
    // is passed in but does not appear.
    const ServersTabModel::Footer counts = ServersTabModel::footer(std::nullopt, q("/home/me/.local/share/Yendar"), 2, 7,
                                                                   settings, q("1.4.0"));
    EXPECT_EQ(counts.left, q("2 台已连接 · 今天 7 张 · 截图 Ctrl+C 后自动传，终端里按 Alt+Super+3 粘路径"));
    EXPECT_FALSE(counts.testDirectory);
    EXPECT_EQ(counts.version, q("Yendar 1.4.0"));

    // The footer falls back to the default hotkey just as the explanation does, and zero counts
    // are written out as 0, not left away.
    settings.hotkeyPaste = q("nonsense");
    EXPECT_EQ(ServersTabModel::footer(std::nullopt, q("/x"), 0, 0, settings, q("0.1.0-dev")).left,
              q("0 台已连接 · 今天 0 张 · 截图 Ctrl+C 后自动传，终端里按 Alt+Super+3 粘路径"));

    // With an override the counts give way to the directory. The path shown is the second
    // argument, the full one, not the "~/test-data" the override was written as. The version stays
    // the same in both forms.
    const ServersTabModel::Footer test = ServersTabModel::footer(q("~/test-data"), q("/home/me/test-data"), 2, 7,
                                                                 settings, q("1.4.0"));
    EXPECT_EQ(test.left, q("测试数据目录：/home/me/test-data"));
    EXPECT_TRUE(test.testDirectory);
    EXPECT_EQ(test.version, q("Yendar 1.4.0"));
}

// Cards come out in the order of the list passed in, here c, a, b, and never in the order of the
// status table.
TEST(ServersTabModel, CardsFollowTheRegistryOrderWithUnknownForMissingStatusAndOneHighlight)
{
    const Server a = server(q("a.example"));
    const Server b = server(q("b.example"));
    const Server c = server(q("c.example"));
    // Two gaps on purpose: c has no entry, and one connected entry belongs to an id that no listed
    // server has.
    QHash<QUuid, Status> status;
    status.insert(a.id, Status::connected(q("root")));
    status.insert(b.id, Status::failed(q("x"), false));
    status.insert(QUuid::createUuid(), Status::connected(q("gone")));

    // No highlight is asked for, so no card may have one; c, which has no entry, gets the unknown
    // status.
    const QList<ServersTabModel::Card> none = ServersTabModel::cards({c, a, b}, status, std::nullopt);
    ASSERT_EQ(none.size(), 3);
    EXPECT_EQ(none.at(0).server, c);
    EXPECT_EQ(none.at(0).status, Status::unknown());
    EXPECT_EQ(none.at(1).status, Status::connected(q("root")));
    for (const auto& card : none)
        EXPECT_FALSE(card.highlighted);
    const QList<ServersTabModel::Card> one = ServersTabModel::cards({c, a, b}, status, b.id);
    EXPECT_EQ(QList<bool>({one.at(0).highlighted, one.at(1).highlighted, one.at(2).highlighted}),
              QList<bool>({false, false, true}));

    // The count goes by the listed servers, not by the table: two entries are connected, but one
    // of them has no server in the list, which leaves 1.
    EXPECT_EQ(ServersTabModel::connectedCount({c, a, b}, status), 1);
    EXPECT_EQ(ServersTabModel::connectedCount({}, status), 0);
    EXPECT_EQ(ServersTabModel::connectedCount({c}, status), 0);
}

TEST(AddServerBoxModel, ConnectNeedsTextAndTheLineIsTheHintOrTheError)
{
    // The ideographic space U+3000 counts as blank like the space and the tab, so a field holding
    // only these cannot connect.
    for (const char* blank : {"", " ", "\t \u3000"})
        EXPECT_FALSE(AddServerBoxModel::canConnect(q(blank))) << blank;
    EXPECT_TRUE(AddServerBoxModel::canConnect(q(" 203.0.113.7 ")));
    EXPECT_EQ(AddServerBoxModel::line(std::nullopt),
              (AddServerBoxModel::Line{q("粘上地址点「连接」就行，登录名会自动找；平时怎么 ssh 它，现在就怎么能连上。"), false}));
    // The flag tells an error from the hint. The error's text comes through character for
    // character, tags included.
    EXPECT_EQ(AddServerBoxModel::line(q("地址不对：<b>x</b>")), (AddServerBoxModel::Line{q("地址不对：<b>x</b>"), true}));
}

TEST(AddServerBoxModel, SuggestionsLeaveOutListedHostsAndPorts)
{
    // A session is left out when host and port both match a listed server. Hosts compare without
    // case and a missing port counts as 22, so noPort and port22 both match Dev.Example:22, while
    // otherPort on 2222 does not.
    const QList<Server> servers = {server(q("Dev.Example")), server(q("10.0.0.5"), 2200)};
    const SSHSession noPort{std::nullopt, q("dev.example"), std::nullopt};
    const SSHSession port22{q("root"), q("DEV.example"), 22};
    const SSHSession otherPort{q("root"), q("dev.example"), 2222};
    const SSHSession alice{q("alice"), q("build.example"), std::nullopt};
    const SSHSession bob{q("bob"), q("build.example"), std::nullopt};
    const SSHSession listedPort{q("ops"), q("10.0.0.5"), 2200};
    // No port means 22 here as well, and the listed server is on 2200, so this one is still
    // offered.
    const SSHSession defaultPortThere{q("ops"), q("10.0.0.5"), std::nullopt};
    // The user plays no part in the match, so alice and bob both stay although they share a host.
    // What is left keeps the order it came in.
    EXPECT_EQ(AddServerBoxModel::suggestions({noPort, port22, otherPort, alice, bob, listedPort, defaultPortThere}, servers),
              (QList<SSHSession>{otherPort, alice, bob, defaultPortThere}));
    EXPECT_EQ(AddServerBoxModel::suggestions({}, servers), QList<SSHSession>());
    // Once one of the two users' host is listed, both drop out.
    EXPECT_EQ(AddServerBoxModel::suggestions({alice, bob}, {server(q("build.example"))}), QList<SSHSession>());
    EXPECT_EQ(AddServerBoxModel::suggestionToolTip(otherPort), q("把 root@dev.example:2222 加进来并连接"));
}
