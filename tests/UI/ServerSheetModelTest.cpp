// The advanced sheet's pure part: loading, save()'s checks in order with their messages, what is
// stored, the keyword split, the rule block byte for byte and the key actions' texts.
#include "UI/Servers/ServerSheetModel.h"

#include "Servers/InstallScript.h"
#include "Servers/RuleBlock.h"

#include "fixtures/QtPrinters.h"

#include <QJsonDocument>

#include <gtest/gtest.h>

// Readable failures: a record as its stored form.
void PrintTo(const Server& server, std::ostream* out)
{
    *out << QJsonDocument(server.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

// Decodes as UTF-8, because the expected texts hold Chinese and the inputs hold characters such as
// U+2028.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// The record most tests start from. user, proxyJump, remoteDir and smartOnly are left at their
// defaults, so the load test pins those too. The id, host, enabled flag, setup and date are filled
// in so that a save() which dropped one of them would show up in the comparison.
Server listed()
{
    Server s;
    s.id = QUuid(QStringLiteral("{6f1c2b8e-0d4a-4c57-9b1e-3a2f5c7d9e01}"));
    s.name = q("web");
    s.host = q("203.0.113.7");
    s.port = 22;
    s.matchKeywords = {q("ubuntu"), q("root")};
    s.enabled = false;
    s.setup.keyInstalled = true;
    s.setup.remoteDirAbsolute = q("/home/ubuntu/yendar");
    s.setup.ruleBlocks = {q("codex")};
    s.addedAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    return s;
}

// Fields that pass every check, as the "as loaded" case confirms. A test that changes one of them
// therefore knows that the change caused the message.
ServerSheetModel::Fields valid()
{
    return ServerSheetModel::load(listed());
}

} // namespace

TEST(ServerSheetModel, LoadFillsTheFieldsFromTheRecord)
{
    const ServerSheetModel::Fields fields = valid();
    EXPECT_EQ(fields.name, q("web"));
    // An unset user loads as empty text. Saving blank text turns it back into an unset value, so
    // the round trip loses nothing.
    EXPECT_EQ(fields.user, q(""));
    EXPECT_EQ(fields.port, q("22"));
    EXPECT_EQ(fields.proxyJump, q(""));
    EXPECT_EQ(fields.remoteDir, q("~/yendar"));
    // The keywords are joined with a comma and a blank, a form that splitKeywords() takes apart
    // again.
    EXPECT_EQ(fields.keywords, q("ubuntu, root"));
    EXPECT_FALSE(fields.smartOnly);
    EXPECT_EQ(fields.rules, QSet<QString>{q("codex")});

    Server other = listed();
    other.user = q("ubuntu");
    other.port = 2222;
    other.proxyJump = q("me@jump");
    other.smartOnly = true;
    const ServerSheetModel::Fields loaded = ServerSheetModel::load(other);
    EXPECT_EQ(loaded.user, q("ubuntu"));
    EXPECT_EQ(loaded.port, q("2222"));
    EXPECT_EQ(loaded.proxyJump, q("me@jump"));
    EXPECT_TRUE(loaded.smartOnly);
}

TEST(ServerSheetModel, SaveChecksInOrderAndStopsAtTheFirstMessage)
{
    // A case edits fresh valid fields. A note of nullopt means that save() must accept them.
    struct Case {
        const char* name;
        std::function<void(ServerSheetModel::Fields&)> edit;
        std::optional<QString> note;
    };
    // These helpers build an edit of a single field. They capture only the pointer, which is fine
    // for string literals because those live as long as the program.
    const auto port = [](const char* text) { return [text](ServerSheetModel::Fields& f) { f.port = q(text); }; };
    const auto user = [](const char* text) { return [text](ServerSheetModel::Fields& f) { f.user = q(text); }; };
    const auto jump = [](const char* text) { return [text](ServerSheetModel::Fields& f) { f.proxyJump = q(text); }; };
    const auto dir = [](const char* text) { return [text](ServerSheetModel::Fields& f) { f.remoteDir = q(text); }; };
    const QString portNote = q("端口要在 1～65535");
    const QString jumpNote = q("跳板写法：user@host 或 user@host:端口");
    const QString dirNote = q("远程目录要像 ~/yendar 这样");
    // Blank handling differs by field. The port is taken as typed, so "22 " is refused, while
    // user, jump and directory may have blanks around them. A line break is refused even at the
    // end of a jump or directory. The port does accept a plus sign and leading zeros.
    const QList<Case> cases = {
        {"as loaded", [](ServerSheetModel::Fields&) {}, std::nullopt},
        {"port 0", port("0"), portNote},
        {"port 65536", port("65536"), portNote},
        {"port empty", port(""), portNote},
        {"port blank before", port(" 22"), portNote},
        {"port blank after", port("22 "), portNote},
        {"port negative", port("-22"), portNote},
        {"port sign only", port("+"), portNote},
        {"port beyond 64 bits", port("99999999999999999999"), portNote},
        {"port full-width digits", port("２２"), portNote},
        {"port +22", port("+22"), std::nullopt},
        {"port 022", port("022"), std::nullopt},
        {"port 65535", port("65535"), std::nullopt},
        {"port and user both wrong: the port speaks",
         [](ServerSheetModel::Fields& f) {
             // Either value would be refused alone. Setting both shows which check runs first:
             // port, then user, then jump, then directory, as this and the two later double cases
             // pin.
             f.port = q("0");
             f.user = q("-x");
         },
         portNote},
        {"user starting with -", user("-root"), q("用户名不对：不能以 - 开头")},
        {"user of 65 letters", user("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"), q("用户名不对：太长了")},
        {"user with a line break", user("ro\not"), q("用户名不对：只能是字母、数字、. _ -")},
        {"user trimmed", user(" root "), std::nullopt},
        {"user blanks only", user(" \t "), std::nullopt},
        {"user wrong and jump wrong: the user speaks",
         [](ServerSheetModel::Fields& f) {
             f.user = q("-x");
             f.proxyJump = q("a@b@c");
         },
         q("用户名不对：不能以 - 开头")},
        {"jump bare host", jump("bastion"), std::nullopt},
        {"jump user@host:port", jump(" me@jump.example:2222 "), std::nullopt},
        {"jump with two @", jump("a@b@c"), jumpNote},
        {"jump with a line break at the end", jump("jump.example\n"), jumpNote},
        {"jump with a line break after /", jump("ssh://me@jump/\nProxyCommand touch /tmp/x"), jumpNote},
        {"jump with a tab inside", jump("me@jump\t.example"), jumpNote},
        {"jump wrong and dir wrong: the jump speaks",
         [](ServerSheetModel::Fields& f) {
             f.proxyJump = q("a@b@c");
             f.remoteDir = q("");
         },
         jumpNote},
        {"dir absolute", dir("/srv/yendar"), std::nullopt},
        {"dir with blanks around", dir("  ~/yendar\t"), std::nullopt},
        {"dir empty", dir(""), dirNote},
        {"dir tilde alone", dir("~"), dirNote},
        {"dir bare name", dir("yendar"), dirNote},
        {"dir with a blank inside", dir("~/my yendar"), dirNote},
        {"dir with a tab inside", dir("~/my\tyendar"), dirNote},
        {"dir with a line break inside", dir("~/yendar\nx"), dirNote},
        {"dir with a line break at the end", dir("~/yendar\n"), dirNote},
        {"dir going up", dir("~/../etc"), dirNote},
    };
    for (const Case& c : cases) {
        ServerSheetModel::Fields fields = valid();
        c.edit(fields);
        const ServerSheetModel::SaveResult result = ServerSheetModel::save(listed(), fields);
        EXPECT_EQ(result.note, c.note) << c.name;
        // A result carries either a message or an edited record, so a refused save can't hand back
        // a half-edited server.
        EXPECT_EQ(result.edited.has_value(), !c.note.has_value()) << c.name;
    }
}

TEST(ServerSheetModel, SaveStoresTheSevenFieldsCleanedAndKeepsTheRest)
{
    ServerSheetModel::Fields fields;
    // The line break must become a single blank and the outer blanks must go, so a name can't
    // spread over a second line that looks like an entry of its own.
    fields.name = q("  生产\n[2025-03-01 08:00:00] 伪造的一行  ");
    fields.user = q(" root ");
    // Read as decimal despite the leading zero: "+022" is stored as 22, not as octal 18.
    fields.port = q("+022");
    fields.proxyJump = q(" ssh://me@jump.example:2222/ignored ");
    fields.remoteDir = q(" ~/shots-here ");
    fields.keywords = q("prod, ip-10-0-0-1");
    fields.smartOnly = true;
    // The rule choice differs from the record on purpose. save() must not store it: the expected
    // record below keeps "codex" in setup.ruleBlocks.
    fields.rules = {q("claude")};
    const ServerSheetModel::SaveResult result = ServerSheetModel::save(listed(), fields);
    ASSERT_TRUE(result.edited);
    Server expected = listed();
    expected.name = q("生产 [2025-03-01 08:00:00] 伪造的一行");
    expected.user = q("root");
    expected.port = 22;
    expected.proxyJump = q("me@jump.example:2222");
    expected.remoteDir = q("~/shots-here");
    expected.matchKeywords = {q("prod"), q("ip-10-0-0-1")};
    expected.smartOnly = true;
    EXPECT_EQ(*result.edited, expected); // setup, rule blocks, enabled, id and date as listed

    struct NameCase {
        const char* typed;
        QString stored;
    };
    // A name with nothing left after cleaning falls back to the host. In the last case the line
    // separator turns into a blank and the trailing escape character leaves no trace, giving "a
    // b".
    for (const NameCase& c : {NameCase{"", q("203.0.113.7")}, NameCase{" \t ", q("203.0.113.7")},
                              NameCase{"\n\r", q("203.0.113.7")}, NameCase{"a\u2028b\x1b", q("a b")}}) {
        fields.name = q(c.typed);
        EXPECT_EQ(ServerSheetModel::save(listed(), fields).edited->name, c.stored) << c.typed;
    }
    // Blank text must be stored as no value at all, not as an empty string.
    fields.user = q("  ");
    fields.proxyJump = q(" ");
    const Server blank = *ServerSheetModel::save(listed(), fields).edited;
    EXPECT_EQ(blank.user, std::nullopt);
    EXPECT_EQ(blank.proxyJump, std::nullopt);
    // The brackets of an IPv6 jump host have to survive, since they separate the address's own
    // colons from the one before the port.
    fields.proxyJump = q("[2001:db8::1]:2200");
    EXPECT_EQ(ServerSheetModel::save(listed(), fields).edited->proxyJump, q("[2001:db8::1]:2200"));
}

TEST(ServerSheetModel, SaveWithoutTheServerIsSilent)
{
    ServerSheetModel::Fields fields = valid();
    fields.port = q("0"); // not even looked at
    // With a server this port would bring the port message. Without one the result equals a
    // default one, so the missing server is checked before the fields.
    EXPECT_EQ(ServerSheetModel::save(std::nullopt, fields), ServerSheetModel::SaveResult());
}

TEST(ServerSheetModel, KeywordSplit)
{
    struct Case {
        const char* text;
        QStringList keywords;
    };
    // ASCII and full-width commas and all the line break forms separate keywords, and empty pieces
    // are dropped: "web, , ,  " yields just "web". Duplicates and inner blanks are kept. A tab
    // doesn't separate but becomes a blank, so "tab\tinside" stays one keyword.
    const QList<Case> cases = {
        {"ubuntu,root，ip-1\nweb, , ,  ", {q("ubuntu"), q("root"), q("ip-1"), q("web")}},
        {"", {}},
        {" \t ", {}},
        {"a\r\nb\rc\u2028d\u2029e\u0085f\vg\fh", {q("a"), q("b"), q("c"), q("d"), q("e"), q("f"), q("g"), q("h")}},
        {"web, web", {q("web"), q("web")}},
        {" Prod Box ,x", {q("Prod Box"), q("x")}},
        {"tab\tinside,esc\x1b", {q("tab inside"), q("esc")}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ServerSheetModel::splitKeywords(q(c.text)), c.keywords) << c.text;
}

TEST(ServerSheetModel, KeyActionsTextsAndWantedOrder)
{
    EXPECT_EQ(ServerSheetModel::header(listed()), q("高级 · 203.0.113.7"));
    EXPECT_EQ(ServerSheetModel::header(std::nullopt), q("高级 · "));
    EXPECT_TRUE(ServerSheetModel::keyActionsEnabled(listed()));
    // Differs from the enabled record only in keyInstalled, so that flag alone switches the key
    // actions off.
    Server fresh = listed();
    fresh.setup.keyInstalled = false;
    EXPECT_FALSE(ServerSheetModel::keyActionsEnabled(fresh));
    EXPECT_FALSE(ServerSheetModel::keyActionsEnabled(std::nullopt));
    // The argument is a set, whose iteration order is unspecified. wanted() must return a fixed
    // order, claude before codex, whichever way the set is filled.
    EXPECT_EQ(ServerSheetModel::wanted({q("codex"), q("claude")}), (QStringList{q("claude"), q("codex")}));
    EXPECT_EQ(ServerSheetModel::wanted({}), QStringList());
    using Action = ServerSheetModel::PasswordAction;
    // The numeric values are pinned, so reordering the enumerators or inserting one ahead of them
    // fails here.
    EXPECT_EQ(int(Action::rules), 1);
    EXPECT_EQ(int(Action::revoke), 2);
    EXPECT_EQ(ServerSheetModel::passwordTitle(Action::rules), q("写规则块要用你的登录，再输一次密码"));
    EXPECT_EQ(ServerSheetModel::passwordTitle(Action::revoke), q("吊销钥匙要用你的登录，再输一次密码"));
    EXPECT_EQ(ServerSheetModel::progressNote(Action::rules), q("正在写规则块…"));
    EXPECT_EQ(ServerSheetModel::progressNote(Action::revoke), q("正在吊销…"));
}

TEST(RuleBlock, TextByteForByte)
{
    const QString dir = q("/home/ubuntu/yendar/shots");
    const QByteArray block = RuleBlock::text(dir).toUtf8();
    // The block is cut where the directory first occurs, so the fixed text on both sides can be
    // measured without the path's length.
    const QByteArray part1 = block.left(block.indexOf(dir.toUtf8()));
    const QByteArray part2 = block.mid(part1.size() + dir.toUtf8().size());
    // Sizes count UTF-8 bytes, not characters; a Chinese character such as 截 takes three. Any
    // change to the wording, even to punctuation, moves them.
    EXPECT_EQ(part1.size(), 158);
    EXPECT_EQ(part2.size(), 289);
    EXPECT_EQ(part1, QByteArray("<!-- >>> Yendar \xe6\x88\xaa\xe5\x9b\xbe\xe8\xa7\x84\xe5\x88\x99") + q("（自动生成，别手改；移除 Yendar 时会整段删掉） >>> -->\n**📎 截图标记**：用户消息里出现 `截图N: ").toUtf8());
    EXPECT_TRUE(part2.startsWith("/xxxx.png`"));
    EXPECT_TRUE(part2.endsWith(q("代码。\n<!-- <<< Yendar 截图规则 <<< -->").toUtf8()));
    EXPECT_FALSE(block.endsWith('\n'));
    // Two line breaks and none at the end make exactly three lines: the begin marker, the rule and
    // the end marker.
    EXPECT_EQ(block.count('\n'), 2);
    EXPECT_TRUE(block.contains(q("文件 24 小时后自动清理").toUtf8()));
    EXPECT_EQ(RuleBlock::text(dir).split(u'\n').first(), RuleBlock::beginMarker());
    EXPECT_EQ(RuleBlock::text(dir).split(u'\n').last(), RuleBlock::endMarker());

    // A record without an absolute remote directory gets the same ~ path as no server at all. Once
    // setup.remoteDirAbsolute is known, as in listed(), the path is built on that instead.
    Server fresh;
    EXPECT_EQ(RuleBlock::shotsDirectory(std::nullopt), q("~/yendar/shots"));
    EXPECT_EQ(RuleBlock::shotsDirectory(fresh), q("~/yendar/shots"));
    EXPECT_EQ(RuleBlock::shotsDirectory(listed()), q("/home/ubuntu/yendar/shots"));
}

TEST(ServerSheetModel, InstallScriptNeedsAKeyAndADirectoryTheRendererTakes)
{
    // A small template with the placeholders the renderer fills. The quoted heredoc delimiter
    // keeps a shell from expanding anything inside the receiver's text.
    const QString templ = q("BASE=__YENDAR_BASE__\nKEY=__YENDAR_PUBKEY__\nC=__YENDAR_COMMENT__\n"
                            "cat <<'YENDAR_RECEIVER_EOF'\n__YENDAR_RECEIVER__\nYENDAR_RECEIVER_EOF\n");
    const QString receiver = q("#!/bin/sh\necho receiver\n");
    const QString blob = q("AAAAC3NzaC1lZDI1NTE5AAAAIOl2Zl7p0pA1JbYhIh2KjVVg9v5aK7p8N4cUVAmW0Q5y");
    // Key type, key data and comment, separated by blanks. The comment part is what the script
    // must show after "C=".
    const QString line = q("ssh-ed25519 ") + blob + q(" yendar@workbench");
    const Server s = listed();

    EXPECT_EQ(ServerSheetModel::installScript(s, std::nullopt, q("workbench"), templ, receiver), q("（还没生成钥匙）"));
    const QString script = ServerSheetModel::installScript(s, line, q("workbench"), templ, receiver);
    EXPECT_TRUE(script.contains(q("KEY=") + line)) << script.toStdString();
    EXPECT_TRUE(script.contains(q("C=yendar@workbench")));
    // The script takes remoteDir as written, not the absolute /home/ubuntu/yendar that the record
    // also holds.
    EXPECT_TRUE(script.contains(q("BASE=~/yendar")));
    // A renamed machine: the key keeps its comment, as the install would.
    EXPECT_EQ(ServerSheetModel::installScript(s, line, q("laptop"), templ, receiver), script);
    // A directory with a blank inside is refused here as it is by save(). The sheet then shows the
    // same text as for a missing key, and a missing template or receiver ends the same way.
    Server odd = s;
    odd.remoteDir = q("~/a b");
    EXPECT_EQ(ServerSheetModel::installScript(odd, line, q("workbench"), templ, receiver), q("（还没生成钥匙）"));
    EXPECT_EQ(ServerSheetModel::installScript(s, line, q("workbench"), std::nullopt, receiver), q("（还没生成钥匙）"));
    EXPECT_EQ(ServerSheetModel::installScript(s, line, q("workbench"), templ, std::nullopt), q("（还没生成钥匙）"));
}
