/*
 * Checks the panel's text, colour and closing rules as plain function calls, with no window or
 * application state. Servers and a status map keyed by their ids go into the counting functions,
 * and the resulting counts and failures feed the header text, its tone and the servers summary.
 * The closing rule is checked apart from these, over the conditions that keep the panel open and
 * the program names that count as screenshot tools.
 */
#include "UI/Panel/PanelCloseRule.h"
#include "UI/Panel/PanelViewModel.h"

#include <gtest/gtest.h>

namespace {

// The fresh id keeps servers apart as keys of the status map; only the two flags matter to the
// counting.
Server server(bool enabled, bool keyInstalled)
{
    Server s;
    s.id = QUuid::createUuid();
    s.enabled = enabled;
    s.setup.keyInstalled = keyInstalled;
    return s;
}

} // namespace

TEST(PanelRulesTest, ConnectedCountAndHeaderTexts)
{
    const Server counted = server(true, true);
    const Server disabled = server(false, true);
    const Server noKey = server(true, false);
    const Server noStatus = server(true, true);
    const Server failed = server(true, true);
    // noStatus gets no entry on purpose: a server missing from the map must not be counted, even
    // when it is enabled and has its key.
    QHash<QUuid, ServerRegistry::Status> status;
    for (const Server& s : {counted, disabled, noKey})
        status.insert(s.id, ServerRegistry::Status::connected(QStringLiteral("ubuntu")));
    status.insert(failed.id, ServerRegistry::Status::failed(QStringLiteral("x"), false));

    // Three servers have a connected status, but disabled and noKey drop out, which leaves only
    // counted.
    EXPECT_EQ(PanelViewModel::connectedCount({counted, disabled, noKey, noStatus, failed}, status), 1);
    EXPECT_EQ(PanelViewModel::connectedCount({disabled, noKey}, status), 0);

    // Pausing hides the count: the 3 does not appear in the text.
    EXPECT_EQ(PanelViewModel::statusText(true, 3), QStringLiteral("已暂停上传"));
    EXPECT_EQ(PanelViewModel::statusText(false, 1), QStringLiteral("监听中 · 1 台服务器已连接"));
    EXPECT_EQ(PanelViewModel::statusText(false, 0), QStringLiteral("监听中 · 没有开着的服务器，截图只存本地"));
    EXPECT_EQ(PanelViewModel::statusTone(true, 2), PanelViewModel::Tone::gray);
    EXPECT_EQ(PanelViewModel::statusTone(false, 2), PanelViewModel::Tone::green);
    EXPECT_EQ(PanelViewModel::statusTone(false, 0), PanelViewModel::Tone::yellow);
    EXPECT_EQ(PanelViewModel::serversSummary(2, 3), QStringLiteral("2 台已连接"));
    // The second argument is the number of servers, which tells "none connected" (0 of 3) from
    // "none added yet" (0 of 0).
    EXPECT_EQ(PanelViewModel::serversSummary(0, 3), QStringLiteral("没有连上的服务器"));
    EXPECT_EQ(PanelViewModel::serversSummary(0, 0), QStringLiteral("先连一台服务器"));
    EXPECT_EQ(PanelViewModel::shotsSegment(3), QStringLiteral("截图 3"));
    EXPECT_EQ(PanelViewModel::serversSegment(0), QStringLiteral("服务器 0"));
    EXPECT_EQ(PanelViewModel::hintTarget(std::nullopt), QStringLiteral("最新一张"));
    EXPECT_EQ(PanelViewModel::hintTarget(5), QStringLiteral("截图5"));
    EXPECT_EQ(PanelViewModel::hotkeyHint(QStringLiteral("⌥⌘3")), QStringLiteral("Alt+Super+3 粘 "));
    // A hotkey that cannot be parsed gives the same hint as ⌥⌘3, so the panel still shows a usable
    // key. The trailing space is part of the text.
    EXPECT_EQ(PanelViewModel::hotkeyHint(QStringLiteral("nonsense")), QStringLiteral("Alt+Super+3 粘 "));
}

// A connected server whose last upload failed is not counted as connected: the header names it
// with the server's reason, in red.
TEST(PanelRulesTest, AServerWhoseLastUploadFailedIsNamedWithItsReason)
{
    using Status = ServerRegistry::Status;
    using Failure = PanelViewModel::UploadFailure;
    Server working = server(true, true);
    Server refused = server(true, true);
    refused.name = QStringLiteral("devbox");
    Server slow = server(true, true);
    slow.name = QStringLiteral("web");
    Server off = server(false, true);
    const QString key = QStringLiteral("服务器不认这把钥匙了（被吊销？），请重新连接");
    // The third member of Connected holds the last upload's failure reason. A server with one is
    // still in the connected state, so the counting has to look at the reason as well. The
    // disabled server has a reason too, to show that it is left out of the failures.
    QHash<QUuid, Status> status{{working.id, Status::connected(QStringLiteral("u"))},
                                {refused.id, Status(Status::Connected{QStringLiteral("u"), std::nullopt, key})},
                                {slow.id, Status(Status::Connected{QStringLiteral("u"), std::nullopt, QStringLiteral("连接超时")})},
                                {off.id, Status(Status::Connected{QStringLiteral("u"), std::nullopt, QStringLiteral("x")})}};

    struct Case {
        QList<Server> servers;
        int connected;
        QList<Failure> failures;
        QString text;
        PanelViewModel::Tone tone;
        QString summary;
    };
    // One failure is named with its reason, and the connected count follows only when it is above
    // zero. Two failures are merely counted, since the line has no room for both reasons in its
    // wording. Red wins even while another server works, as in the third row: 1 connected, 1
    // failed.
    const Case cases[] = {
        {{working}, 1, {}, QStringLiteral("监听中 · 1 台服务器已连接"), PanelViewModel::Tone::green, QStringLiteral("1 台已连接")},
        {{refused}, 0, {{QStringLiteral("devbox"), key}},
         QStringLiteral("监听中 · devbox 上传失败：服务器不认这把钥匙了（被吊销？），请重新连接"), PanelViewModel::Tone::red,
         QStringLiteral("1 台上传失败")},
        {{working, refused, off}, 1, {{QStringLiteral("devbox"), key}},
         QStringLiteral("监听中 · devbox 上传失败：服务器不认这把钥匙了（被吊销？），请重新连接 · 1 台已连接"),
         PanelViewModel::Tone::red, QStringLiteral("1 台已连接 · 1 台上传失败")},
        {{refused, slow}, 0, {{QStringLiteral("devbox"), key}, {QStringLiteral("web"), QStringLiteral("连接超时")}},
         QStringLiteral("监听中 · 2 台服务器上传失败"), PanelViewModel::Tone::red, QStringLiteral("2 台上传失败")},
    };
    for (const Case& c : cases) {
        const int n = PanelViewModel::connectedCount(c.servers, status);
        const QList<Failure> failures = PanelViewModel::uploadFailures(c.servers, status);
        EXPECT_EQ(n, c.connected) << c.text.toStdString();
        // The order counts too: failures come in the order of the server list, not of the hash.
        EXPECT_EQ(failures, c.failures) << c.text.toStdString();
        EXPECT_EQ(PanelViewModel::statusText(false, n, failures), c.text);
        EXPECT_EQ(PanelViewModel::statusTone(false, n, int(failures.size())), c.tone) << c.text.toStdString();
        EXPECT_EQ(PanelViewModel::serversSummary(n, int(c.servers.size()), int(failures.size())), c.summary);
        // Paused wins over everything.
        EXPECT_EQ(PanelViewModel::statusText(true, n, failures), QStringLiteral("已暂停上传"));
    }
}

TEST(PanelRulesTest, CloseOnDeactivation)
{
    struct Case {
        bool dialog;
        qint64 ms;
        bool tool;
        bool closes;
    };
    // The panel closes only with no dialog, no screenshot tool and more than 300 ms; exactly 300
    // still keeps it open.
    const Case cases[] = {{false, 400, false, true}, {false, 200, false, false}, {false, 300, false, false},
                          {true, 400, false, false}, {false, 400, true, false}};
    for (const Case& c : cases)
        EXPECT_EQ(PanelCloseRule::closesOnDeactivate(c.dialog, c.ms, c.tool), c.closes) << c.ms;

    // Case is ignored, and GNOME's tool is known both by its plain name and by its application id.
    for (const char* tool : {"flameshot", "Flameshot", "spectacle", "gnome-screenshot", "org.gnome.Screenshot", "ksnip",
                             "Shutter"})
        EXPECT_TRUE(PanelCloseRule::isScreenshotTool(QString::fromLatin1(tool))) << tool;
    // The whole name must match, so "flameshot-helper" is not a tool. An empty name and an absent
    // one are separate inputs, and both give false.
    for (const std::optional<QString>& other :
         {std::optional<QString>(QStringLiteral("XTerm")), std::optional<QString>(QString()),
          std::optional<QString>(QStringLiteral("flameshot-helper")), std::optional<QString>()})
        EXPECT_FALSE(PanelCloseRule::isScreenshotTool(other));
}
