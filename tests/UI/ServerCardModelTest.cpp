// What a server card shows for each record and live state: title, status line over the four
// states with an injected clock, dot, outline, sync switch, second row, menu, login form.
#include "UI/Servers/ServerCardModel.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

using Status = ServerRegistry::Status;
using ConnectFlow::Stage;

namespace {

// Decodes as UTF-8, so that the Chinese texts in the tables compare correctly in any locale.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Both the start of each connecting status and the present moment in make(), so a test about time
// has to pass its own moment. It is large enough for a time before the start to stay positive.
const qint64 t0 = 1'000'000; // Clock::elapsedMs()

// Name and host differ on purpose: a model that mixed them up would fail the title checks.
Server server(const QString& host = q("203.0.113.7"), int port = 22)
{
    Server s;
    s.name = q("开发机");
    s.host = host;
    s.port = port;
    s.user = q("root");
    return s;
}

// Fixes the moment at t0; a connecting status that began at t0 is therefore 0 seconds old here.
ServerCardModel make(const Server& s, const Status& status, bool highlighted = false, int done = 0)
{
    return ServerCardModel::make(s, status, highlighted, done, t0);
}

// Still a Connected status, but with a reason in its third field. The model has to show it as
// failed, which the tables below check for line, dot, outline and second row.
Status uploadFailed(const QString& reason)
{
    return Status(Status::Connected{q("root"), std::nullopt, reason});
}

} // namespace

// The port is shown unless it is 22, and a reported host name if the server is connected and the
// name differs from the host in the record. Port 2222 gives ":2222" even when the status tells
// nothing yet.
TEST(ServerCardModel, TitleShowsThePortAndAReportedHostNameOnlyWhenTheyTellSomething)
{
    struct Case {
        const char* name;
        int port;
        Status status;
        std::optional<QString> portText;
        std::optional<QString> hostname;
    };
    const QList<Case> cases = {
        {"port 22", 22, Status::unknown(), std::nullopt, std::nullopt},
        {"port 2222", 2222, Status::unknown(), q(":2222"), std::nullopt},
        {"connected, another name", 22, Status::connected(q("root"), q("ip-172-31-5-9")), std::nullopt, q("ip-172-31-5-9")},
        {"connected, the host itself", 22, Status::connected(q("root"), q("203.0.113.7")), std::nullopt, std::nullopt},
        {"connected, no name", 2222, Status::connected(q("root")), q(":2222"), std::nullopt},
        {"failed keeps it hidden", 22, Status::failed(q("连不上"), false), std::nullopt, std::nullopt},
        {"connecting keeps it hidden", 22, Status::connecting(t0, Stage::probing), std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        // Goes through the whole model, so the title is checked as the card receives it.
        const ServerCardModel model = make(server(q("203.0.113.7"), c.port), c.status);
        EXPECT_EQ(model.title.name, q("开发机")) << c.name;
        EXPECT_EQ(model.title.port, c.portText) << c.name;
        EXPECT_EQ(model.title.hostname, c.hostname) << c.name;
    }
    // The comparison is exact: another letter case is another name.
    EXPECT_EQ(make(server(q("dev.example")), Status::connected(q("root"), q("Dev.example"))).title.hostname, q("Dev.example"));
}

// Checks text, tone and the ticking flag for each status. Elapsed time is now minus start in whole
// seconds, cut and not rounded: 65'999 ms gives 65. It does not turn into minutes, and a moment
// 30'000 ms before the start gives 0 instead of a negative number.
TEST(ServerCardModel, StatusLineOverTheFourStatesWithAnInjectedClock)
{
    // A new record has uploads switched on, so only the second one needs a change.
    Server on = server();
    Server off = server();
    off.enabled = false;
    struct Case {
        const char* name;
        Server server;
        Status status;
        int done;
        qint64 now;
        QString text;
        StatusTone tone;
        bool ticking;
    };
    // The failed texts must come through as they are, line breaks and angle brackets included. In
    // the last row the upload's failure replaces the whole connected line, so the 3 uploads of
    // today are not shown.
    const QList<Case> cases = {
        {"probing 65 s", on, Status::connecting(t0, Stage::probing), 0, t0 + 65'000, q("正在找能登录的用户名… 65 秒"),
         StatusTone::connecting, true},
        {"one second more", on, Status::connecting(t0, Stage::probing), 0, t0 + 66'000, q("正在找能登录的用户名… 66 秒"),
         StatusTone::connecting, true},
        {"truncated, not rounded", on, Status::connecting(t0, Stage::installing), 0, t0 + 65'999,
         q("正在准备服务器端… 65 秒"), StatusTone::connecting, true},
        {"checking at the start", on, Status::connecting(t0, Stage::checking), 0, t0, q("正在自检… 0 秒"),
         StatusTone::connecting, true},
        {"a moment before the start", on, Status::connecting(t0, Stage::probing), 0, t0 - 30'000, q("正在找能登录的用户名… 0 秒"),
         StatusTone::connecting, true},
        {"connected, uploads on", on, Status::connected(q("ubuntu"), q("ip-1")), 3, t0,
         q("已连接 · ubuntu@203.0.113.7 · 同步开 · 今天 3 张"), StatusTone::connected, false},
        {"connected, uploads off, none today", off, Status::connected(q("ubuntu")), 0, t0,
         q("已连接 · ubuntu@203.0.113.7 · 同步关 · 今天 0 张"), StatusTone::connected, false},
        {"failed, several lines", on, Status::failed(q("ssh 说：\nPermission denied\n<b>banner</b>"), false), 0, t0,
         q("ssh 说：\nPermission denied\n<b>banner</b>"), StatusTone::failed, false},
        {"failed, needs credentials", on, Status::failed(q("要用户名"), true), 0, t0, q("要用户名"), StatusTone::failed, false},
        {"unknown", on, Status::unknown(), 0, t0, q("等待检测…"), StatusTone::unknown, false},
        {"connected, last upload failed", on, uploadFailed(q("服务器不认这把钥匙了（被吊销？），请重新连接")), 3, t0,
         q("上传失败：服务器不认这把钥匙了（被吊销？），请重新连接"), StatusTone::failed, false},
    };
    for (const Case& c : cases) {
        const ServerCardModel::Line line = ServerCardModel::lineFor(c.server, c.status, c.done, c.now);
        EXPECT_EQ(line.text, c.text) << c.name;
        EXPECT_EQ(line.tone, c.tone) << c.name;
        // Only the connecting lines tick; the others hold no running time and need no refresh each
        // second.
        EXPECT_EQ(line.ticking, c.ticking) << c.name;
        // make() must give the same line as lineFor(), or a line redrawn each second would differ
        // from the one first shown.
        EXPECT_EQ(ServerCardModel::make(c.server, c.status, false, c.done, c.now).statusLine, line) << c.name;
    }
}

// All four follow from the status; the highlight changes the outline alone. It raises the
// outline's last number from 1.0 to 1.5 in each highlighted row, but the middle one only when
// connected, from 0.5 to 0.9.
TEST(ServerCardModel, DotOutlineSyncAndSecondRowFollowTheState)
{
    struct Case {
        const char* name;
        Status status;
        bool highlighted;
        ServerCardModel::Dot dot;
        ServerCardModel::Border border;
        ServerCardModel::SecondRow row;
    };
    using Row = ServerCardModel::SecondRow;
    // The dot's first flag is set for connected, its second for connecting. A connected server
    // whose last upload failed gets neither, and its row is the same as for a plain failure.
    const QList<Case> cases = {
        {"connecting", Status::connecting(t0, Stage::probing), false, {StatusTone::connecting, false, true},
         {StatusTone::connecting, 0.5, 1.0}, Row::none},
        {"connected", Status::connected(q("root")), false, {StatusTone::connected, true, false},
         {StatusTone::connected, 0.5, 1.0}, Row::none},
        {"connected, highlighted", Status::connected(q("root")), true, {StatusTone::connected, true, false},
         {StatusTone::connected, 0.9, 1.5}, Row::none},
        {"connecting, highlighted", Status::connecting(t0, Stage::probing), true, {StatusTone::connecting, false, true},
         {StatusTone::connecting, 0.5, 1.5}, Row::none},
        {"failed", Status::failed(q("x"), false), false, {StatusTone::failed, false, false},
         {StatusTone::failed, 0.5, 1.0}, Row::retry},
        {"failed, needs credentials", Status::failed(q("x"), true), false, {StatusTone::failed, false, false},
         {StatusTone::failed, 0.5, 1.0}, Row::loginForm},
        {"unknown", Status::unknown(), false, {StatusTone::unknown, false, false}, {StatusTone::unknown, 1.0, 1.0}, Row::none},
        {"unknown, highlighted", Status::unknown(), true, {StatusTone::unknown, false, false},
         {StatusTone::unknown, 1.0, 1.5}, Row::none},
        // Connecting again is what mends a refused key.
        {"connected, last upload failed", uploadFailed(q("x")), false, {StatusTone::failed, false, false},
         {StatusTone::failed, 0.5, 1.0}, Row::retry},
    };
    for (const Case& c : cases) {
        // The record is the same for every row, so a difference in the result comes from the
        // status or the highlight.
        const ServerCardModel model = make(server(), c.status, c.highlighted);
        EXPECT_EQ(model.dot, c.dot) << c.name;
        EXPECT_EQ(model.border, c.border) << c.name;
        EXPECT_EQ(model.secondRow, c.row) << c.name;
    }
}

// The switch appears when the server is connected or its last probe was good, so a failure after a
// good probe keeps it and one after a bad probe does not. Whether it is on comes from the record
// alone. Filling up depends on the installed key, not on the connection.
TEST(ServerCardModel, SyncSwitchShowsOnceTheServerWasReachedAndMenuNeedsTheKeyToFillUp)
{
    ProbeRecord good;
    good.ok = true;
    ProbeRecord bad;
    bad.ok = false;
    struct Case {
        const char* name;
        Status status;
        std::optional<ProbeRecord> probe;
        bool enabled;
        bool keyInstalled;
        bool showSync;
        QString caption;
    };
    // The last row separates the rules: the good probe shows the switch although the status is
    // connecting, and the record still decides that it reads off.
    const QList<Case> cases = {
        {"never connected", Status::unknown(), std::nullopt, true, false, false, q("同步开")},
        {"connected", Status::connected(q("root")), std::nullopt, true, true, true, q("同步开")},
        {"connected, off", Status::connected(q("root")), std::nullopt, false, true, true, q("同步关")},
        {"failed after a good probe", Status::failed(q("x"), false), good, true, true, true, q("同步开")},
        {"failed after a bad probe", Status::failed(q("x"), false), bad, true, false, false, q("同步开")},
        {"connecting after a good probe", Status::connecting(t0, Stage::checking), good, false, false, true, q("同步关")},
    };
    for (const Case& c : cases) {
        Server s = server();
        s.setup.lastProbe = c.probe;
        s.enabled = c.enabled;
        s.setup.keyInstalled = c.keyInstalled;
        const ServerCardModel model = make(s, c.status);
        EXPECT_EQ(model.showSync, c.showSync) << c.name;
        // Checked in hidden rows too: the value is right before the switch first appears.
        EXPECT_EQ(model.syncOn, c.enabled) << c.name;
        EXPECT_EQ(model.syncCaption, c.caption) << c.name;
        // A default menu with one field changed. Comparing the whole means that no other entry may
        // depend on the key.
        ServerCardModel::Menu menu;
        menu.fillToday = c.keyInstalled;
        EXPECT_EQ(model.menu, menu) << c.name;
    }
}

// Two stages with different strictness. The button asks only whether something is left after
// trimming; submitting then checks the name itself. So "-root" enables the button but gives no
// user, just a note.
TEST(ServerCardModel, LoginFormTrimsBlanksAndChecksTheName)
{
    struct Case {
        const char* typed;
        bool enabled;
        std::optional<QString> user;
        QString note;
    };
    // Blanks and tabs around the name are cut, a line break is not: "root\n" is refused as a
    // character that is not allowed, while "\troot" passes as root.
    const QList<Case> cases = {
        {"", false, std::nullopt, q("用户名不对：@ 前面的用户名是空的")},
        {" \t ", false, std::nullopt, q("用户名不对：@ 前面的用户名是空的")},
        {" root ", true, q("root"), q("")},
        {"\troot", true, q("root"), q("")},
        {"-root", true, std::nullopt, q("用户名不对：不能以 - 开头")},
        {"ro ot", true, std::nullopt, q("用户名不对：只能是字母、数字、. _ -")},
        {"root\n", true, std::nullopt, q("用户名不对：只能是字母、数字、. _ -")},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerCardModel::loginEnabled(q(c.typed)), c.enabled) << c.typed;
        // Called for the disabled rows as well, so an empty name is refused even if the button's
        // state were bypassed.
        const ServerCardModel::Submit submit = ServerCardModel::submitCredentials(q(c.typed));
        EXPECT_EQ(submit.user, c.user) << c.typed;
        EXPECT_EQ(submit.note, c.note) << c.typed;
    }
}
