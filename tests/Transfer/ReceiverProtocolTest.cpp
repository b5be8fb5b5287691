/*
 * Checks the text side of talking to the receiver without starting a process: the words of
 * outgoing commands, the reading of replies, and the failures drawn from ssh's error output and
 * exit status. The larger tests are tables that feed literal text to one function and compare the
 * result, so a new form of reply is covered by adding a row. User-visible messages are compared
 * word for word, so rewording one means changing it here as well. The tests share no state and can
 * run in any order.
 */
#include "Transfer/ReceiverProtocol.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

using Reply = ReceiverProtocol::Reply;
using Ping = ReceiverProtocol::Ping;
using Purged = ReceiverProtocol::Purged;

namespace {

// Makes failed comparisons readable. The bars show where words were split, so "ok[a|b]" differs
// visibly from "ok[a b]", and the quoted line of an unrecognized reply shows stray spaces.
std::string describeReply(const Reply& r)
{
    switch (r.kind) {
    case Reply::Kind::ok:
        return "ok[" + r.words.join(QLatin1Char('|')).toStdString() + "]";
    case Reply::Kind::err:
        return "err[" + r.code.toStdString() + "]";
    case Reply::Kind::other:
        // Falls to the return below the switch. Without a default label, a compiler can still warn
        // when a new kind is not handled.
        break;
    }
    return "other[" + r.line.toStdString() + "]";
}

} // namespace

TEST(ReceiverProtocolTest, CommandWords)
{
    EXPECT_EQ(ReceiverProtocol::pingCommand(), QStringList{QStringLiteral("ping")});
    // The last word is the size in plain decimal digits; the receiver learns from it how much
    // input belongs to the image.
    EXPECT_EQ(ReceiverProtocol::putCommand(QStringLiteral("20261217-101010-1.png"), 2097152),
              QStringList({QStringLiteral("put"), QStringLiteral("20261217-101010-1.png"), QStringLiteral("2097152")}));
    EXPECT_EQ(ReceiverProtocol::removeCommand(QStringLiteral("20261217-101010-1.jpg")),
              QStringList({QStringLiteral("rm"), QStringLiteral("20261217-101010-1.jpg")}));
    EXPECT_EQ(ReceiverProtocol::purgeCommand(24, 200000000),
              QStringList({QStringLiteral("purge"), QStringLiteral("24"), QStringLiteral("200000000")}));
    // An account limited to the receiver refuses this word. One with a free shell starts bash,
    // which then runs the input below and prints the marker.
    EXPECT_EQ(ReceiverProtocol::restrictionTestCommand(), QStringList{QStringLiteral("bash")});
    EXPECT_EQ(ReceiverProtocol::restrictionTestInput(), QByteArray("echo YENDAR-SHELL-LEAK\n"));
    // Counted with the line break: 4 for echo, 1 space, 17 for the marker and 1 for the end of the
    // line.
    EXPECT_EQ(ReceiverProtocol::restrictionTestInput().size(), 23);
    EXPECT_EQ(ReceiverProtocol::serveCommand(), QStringList{QStringLiteral("serve")});
    // In a serve session commands travel as lines: the same words as on the command line, joined
    // by single spaces and closed by a line break.
    EXPECT_EQ(ReceiverProtocol::serveLine(ReceiverProtocol::putCommand(QStringLiteral("20261217-101010-1.png"), 8)),
              QByteArray("put 20261217-101010-1.png 8\n"));
}

// A serve's first answer: its greeting, or an older receiver's refusal of the command.
TEST(ReceiverProtocolTest, ServeGreetingAndRefusal)
{
    // A greeting is an ok whose first word is exactly "serve"; extra spaces and later words such
    // as "2" do no harm, but "served" does not count. Only bad-request means that the command is
    // not known. Rows with both flags false, such as "err no-dir", are neither answer.
    const struct {
        const char* line;
        bool greeting;
        bool refused;
    } cases[] = {
        {"ok serve", true, false},     {"  ok   serve ", true, false}, {"ok", false, false},
        {"ok serve 2", true, false},  {"ok served", false, false},   {"err bad-request", false, true},
        {"err no-dir", false, false},  {"err", false, false},         {"serve ok", false, false},
    };
    for (const auto& c : cases) {
        // Both questions are put to the same parsed reply, so each row also shows that the two
        // never hold together.
        const Reply reply = ReceiverProtocol::parse(QString::fromUtf8(c.line));
        EXPECT_EQ(ReceiverProtocol::isServeGreeting(reply), c.greeting) << c.line;
        EXPECT_EQ(ReceiverProtocol::isServeRefused(reply), c.refused) << c.line;
    }
}

TEST(ReceiverProtocolTest, ParseReplies)
{
    // The input is UTF-16 so that a row can hold separators such as U+2028, which must end a line
    // just as a form feed does.
    struct Case {
        const char16_t* out;
        Reply expected;
    };
    // Exactly as long as the limit for a quoted line, so anything appended must be cut off.
    const QString eighty = QString(80, QLatin1Char('x'));
    // Words are split at spaces only, so "err" followed by a tab is not a reply, and neither are
    // "OK" or "okay". A bare "err" gets the code unknown, and words after a code are dropped.
    // Empty lines are skipped, but a line of three spaces is not empty and comes back as it is.
    const Case cases[] = {
        {u"ok\n", Reply::ok({})},
        {u"ok 1 /home/u/yendar/shots 1024 999999\n",
         Reply::ok({QStringLiteral("1"), QStringLiteral("/home/u/yendar/shots"), QStringLiteral("1024"),
                    QStringLiteral("999999")})},
        {u"\n\n\r\nok   a  b \n", Reply::ok({QStringLiteral("a"), QStringLiteral("b")})},
        {u"err\n", Reply::err(QStringLiteral("unknown"))},
        {u"err quota and more words\n", Reply::err(QStringLiteral("quota"))},
        {u"err\tquota\n", Reply::other(QStringLiteral("err\tquota"))},
        {u"OK\n", Reply::other(QStringLiteral("OK"))},
        {u"okay\n", Reply::other(QStringLiteral("okay"))},
        {u"", Reply::other(QString())},
        {u"\n\n", Reply::other(QString())},
        {u"   \n", Reply::other(QStringLiteral("   "))},
        // A login script that greets first does not hide the reply.
        {u"Welcome to Ubuntu 22.04 LTS\nok\n", Reply::ok({})},
        {u"Last login: yesterday\r\nerr no-dir\r\n", Reply::err(QStringLiteral("no-dir"))},
        {u"motd\u2028ok 3 4096", Reply::ok({QStringLiteral("3"), QStringLiteral("4096")})},
        {u"banner\fok\n", Reply::ok({})},
        // Only the first reply line counts.
        {u"err bad-name\nok\n", Reply::err(QStringLiteral("bad-name"))},
        // Without a reply line: the first non-empty line, cut to 80 characters.
        {u"bash: line 1: yendar-receiver: command not found\nmore\n",
         Reply::other(QStringLiteral("bash: line 1: yendar-receiver: command not found"))},
    };
    for (const Case& c : cases) {
        const Reply got = ReceiverProtocol::parse(QString::fromUtf16(c.out));
        EXPECT_EQ(got, c.expected) << QString::fromUtf16(c.out).toStdString() << " -> " << describeReply(got);
    }
    // 82 characters go in; the final "yz" has to go.
    EXPECT_EQ(ReceiverProtocol::parse(eighty + QStringLiteral("yz\n")), Reply::other(eighty));
    // Characters, not code units: 79 letters and a flag (two code points, four code units).
    const QString flag = QStringLiteral("\U0001F1E8\U0001F1F3");
    // In all 83 code units that count as 80 characters. A cut at 80 code units would split the
    // flag's first surrogate pair and leave a broken character.
    const QString withFlag = QString(79, QLatin1Char('a')) + flag;
    EXPECT_EQ(ReceiverProtocol::parse(withFlag + QStringLiteral("tail")), Reply::other(withFlag));
}

TEST(ReceiverProtocolTest, ParsePing)
{
    // An empty expectation means that the text is no valid ping reply, whether it is an error,
    // malformed or missing.
    struct Case {
        const char* out;
        std::optional<Ping> expected;
    };
    // Signs are accepted, as "+2" and "-5" show, but hexadecimal and decimal fractions are not.
    // 9223372036854775807 is the largest signed 64-bit value, and one more gives no result instead
    // of wrapping around. The first number has a smaller range: 99999999999 would fit in 64 bits
    // and is still refused. Words after the fourth are ignored.
    const Case cases[] = {
        {"ok 1 /home/u/yendar/shots 1024 999999\n", Ping{1, QStringLiteral("/home/u/yendar/shots"), 1024, 999999}},
        {"hello\nok 1 /x 5 6 extra words\n", Ping{1, QStringLiteral("/x"), 5, 6}},
        {"ok +2 /x -5 +6\n", Ping{2, QStringLiteral("/x"), -5, 6}},
        {"ok 1 /x 9223372036854775807 0", Ping{1, QStringLiteral("/x"), 9223372036854775807LL, 0}},
        {"ok 1 relative 1 2\n", std::nullopt},
        {"ok 1 /x 5\n", std::nullopt},
        {"ok one /x 5 6\n", std::nullopt},
        {"ok 1 /x 5.0 6\n", std::nullopt},
        {"ok 1 /x 9223372036854775808 6\n", std::nullopt},
        {"ok 99999999999 /x 1 2\n", std::nullopt},
        {"ok 1 /x 0x10 6\n", std::nullopt},
        {"err no-dir\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceiverProtocol::parsePing(QString::fromUtf8(c.out)), c.expected) << c.out;
}

TEST(ReceiverProtocolTest, ParsePurge)
{
    struct Case {
        const char* out;
        std::optional<Purged> expected;
    };
    // Stricter than ping: a third word makes the reply invalid. The row with 20000000000 needs a
    // byte count wider than 32 bits, and "4k" shows that a number with a suffix is refused as a
    // whole.
    const Case cases[] = {
        {"ok 3 4096\n", Purged{3, 4096}},
        {"ok 0 0\n", Purged{0, 0}},
        {"greeting\nok 1 20000000000\n", Purged{1, 20000000000LL}},
        {"ok 3\n", std::nullopt},
        {"ok 3 4096 x\n", std::nullopt},
        {"ok x 4096\n", std::nullopt},
        {"ok 3 4k\n", std::nullopt},
        {"err quota\n", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceiverProtocol::parsePurge(QString::fromUtf8(c.out)), c.expected) << c.out;
}

TEST(ReceiverProtocolTest, RestrictionTest)
{
    struct Case {
        const char* out;
        int status;
        bool restricted;
    };
    // One row per way to miss. The code must be bad-request and the status exactly 2; 255 is ssh's
    // own failure and says nothing about the account. The marker spoils the result before or after
    // the reply, because it means that a shell ran the input. A login banner alone does no harm.
    const Case cases[] = {
        {"err bad-request\n", 2, true},
        {"Welcome\nerr bad-request\n", 2, true},
        {"err bad-request\n", 1, false},
        {"err bad-request\n", 0, false},
        {"err bad-request\n", 255, false},
        {"YENDAR-SHELL-LEAK\nerr bad-request\n", 2, false},
        {"err bad-request\nYENDAR-SHELL-LEAK\n", 2, false},
        {"err bad-name\n", 2, false},
        {"err\n", 2, false},
        {"ok\n", 2, false},
        {"", 2, false},
        {"", -1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceiverProtocol::isRestricted(QString::fromUtf8(c.out), c.status), c.restricted)
            << c.out << " status " << c.status;
}

TEST(ReceiverProtocolTest, ErrorCodeMessages)
{
    struct Case {
        const char* code;
        const char16_t* message;
    };
    // The two size codes share one text. A code without a text of its own is shown as received, in
    // its own case, so QUOTA is not taken for quota. An empty code leaves the general text with
    // nothing after its space.
    const Case cases[] = {
        {"bad-request", u"服务器端不认这个命令"},
        {"bad-name", u"文件名不合规"},
        {"bad-size", u"图太大，服务器端拒收"},
        {"too-big", u"图太大，服务器端拒收"},
        {"short-read", u"传输中断"},
        {"bad-magic", u"不是 PNG/JPEG，服务器端拒收"},
        {"quota", u"服务器端目录满了"},
        {"no-dir", u"服务器端目录不存在，请重新连接"},
        {"unknown", u"服务器端返回 unknown"},
        {"write-failed", u"服务器端返回 write-failed"},
        {"QUOTA", u"服务器端返回 QUOTA"},
        {"", u"服务器端返回 "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceiverProtocol::describe(QString::fromUtf8(c.code)), QString::fromUtf16(c.message)) << c.code;
}

// Standard-error texts as OpenSSH 9.2 prints them.
TEST(ReceiverProtocolTest, TransportMessages)
{
    // These two serve twice: as expected messages in the table and, in the loop, to work out the
    // expected kind.
    const QString key = QStringLiteral("服务器不认这把钥匙了（被吊销？），请重新连接");
    const QString hostKey = QStringLiteral("服务器指纹变了，为安全起见已拒绝连接");
    // The line that names the failure in short comes last. Reporting the first line would show the
    // user a row of @ signs.
    const char* changedBanner =
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
        "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\n"
        "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\n"
        "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\n"
        "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\n"
        "It is also possible that a host key has just been changed.\n"
        "The fingerprint for the ED25519 key sent by the remote host is\n"
        "SHA256:jUiCSNMoyMcuponZ+TOECtlBnCFJD4nk9wpkQ35JeQ4.\n"
        "Please contact your system administrator.\n"
        "Add correct host key in /home/u/.local/share/Yendar/known_hosts to get rid of this message.\n"
        "Offending ED25519 key in /home/u/.local/share/Yendar/known_hosts:1\n"
        "  remove with:\n"
        "  ssh-keygen -f \"/home/u/.local/share/Yendar/known_hosts\" -R \"[127.0.0.1]:27210\"\n"
        "Host key for [127.0.0.1]:27210 has changed and you have requested strict checking.\n"
        "Host key verification failed.\n";
    struct Case {
        bool timedOut;
        const char* err;
        int status;
        QString message;
    };
    const Case cases[] = {
        {true, "u@host: Permission denied (publickey).\n", 255, QStringLiteral("连接超时")},
        {true, "", -1, QStringLiteral("连接超时")},
        {false, "u@127.0.0.1: Permission denied (publickey).\n", 255, key},
        {false, "Permission denied (publickey,password).\r\n", 255, key},
        {false, "Host key verification failed.\n", 255, hostKey},
        {false, changedBanner, 255, hostKey},
        {false,
         "No ED25519 host key is known for [127.0.0.1]:27210 and you have requested strict checking.\n"
         "Host key verification failed.\n",
         255, hostKey},
        // Notices first, the cause later: the cause is found.
        {false,
         "Warning: Permanently added '[127.0.0.1]:27210' (ED25519) to the list of known hosts.\n"
         "u@127.0.0.1: Permission denied (publickey).\n",
         255, key},
        {false,
         "ControlSocket /run/user/1000/yendar/0b885c8b-yendar-1 already exists, disabling multiplexing\n"
         "u@127.0.0.1: Permission denied (publickey).\n",
         255, key},
        {false,
         "mux_client_request_session: read from master failed: Broken pipe\n"
         "ssh: connect to host 127.0.0.1 port 1: Connection refused\n",
         255, QStringLiteral("ssh: connect to host 127.0.0.1 port 1: Connection refused")},
        {false, "Shared connection to 127.0.0.1 closed.\n", 255, QStringLiteral("ssh 退出码 255")},
        {false,
         "Warning: Permanently added '[127.0.0.1]:27210' (ED25519) to the list of known hosts.\n"
         "Connection closed by 127.0.0.1 port 27210\n",
         255, QStringLiteral("Connection closed by 127.0.0.1 port 27210")},
        {false, "ssh: Could not resolve hostname nosuchhost.invalid: Name or service not known\n", 255,
         QStringLiteral("ssh: Could not resolve hostname nosuchhost.invalid: Name or service not known")},
        {false, "\n\nkex_exchange_identification: read: Connection reset by peer\n", 255,
         QStringLiteral("kex_exchange_identification: read: Connection reset by peer")},
        // Its own case, not lower-cased.
        {false, "Connection Timed Out during banner exchange\n", 255,
         QStringLiteral("Connection Timed Out during banner exchange")},
        {false, "", 255, QStringLiteral("ssh 退出码 255")},
        {false, "", 1, QStringLiteral("ssh 退出码 1")},
        {false, "", 0, QStringLiteral("服务器端没有按预期回应")},
        {false, "\n  \n", 0, QStringLiteral("  ")},
    };
    using Kind = ReceiverFailure::Kind;
    for (const Case& c : cases) {
        const ReceiverFailure failure = ReceiverProtocol::transportFailure(c.timedOut, QString::fromUtf8(c.err), c.status);
        EXPECT_EQ(failure.message, c.message) << c.err;
        // The expected kind follows from the row's own message, which is sound only because this
        // table uses the two fixed texts for nothing else. The code under test must not decide
        // this way, as the next test shows.
        const Kind kind = c.timedOut ? Kind::timeOut : c.message == key ? Kind::keyRefused
                                                   : c.message == hostKey ? Kind::hostKey : Kind::other;
        EXPECT_EQ(failure.kind, kind) << c.err;
        // A code belongs to failures that the receiver itself reported; those of the connection
        // carry none.
        EXPECT_FALSE(failure.code) << c.err;
    }

    // A long first line comes back cut to 120 characters.
    const QString longLine = QStringLiteral("Bad configuration option: ") + QString(200, QLatin1Char('Z'));
    // The line has 26 + 200 = 226 characters, so the prefix and 94 of the Zs remain. This limit is
    // wider than the 80 characters that parse() keeps of an unrecognized line.
    EXPECT_EQ(ReceiverProtocol::transportFailure(false, longLine + QStringLiteral("\n"), 255).message, longLine.left(120));
    EXPECT_EQ(ReceiverProtocol::malformedReplyMessage(), QStringLiteral("服务器端回应格式不对"));
}

// Found by fuzzing: a server's own line that mentions the key, or reads "连接超时", must not be
// taken for that cause by its text.
TEST(ReceiverProtocolTest, TheKindComesFromSshNotFromTheServersWords)
{
    using Kind = ReceiverFailure::Kind;
    struct Case {
        bool timedOut;
        const char* err;
        Kind kind;
    };
    // The second row has both a time-out and a refused key: the flag wins. The two Chinese lines
    // resemble the client's own messages but lack ssh's wording and the flag, so they stay other.
    const Case cases[] = {
        {true, "", Kind::timeOut},
        {true, "u@h: Permission denied (publickey).\n", Kind::timeOut},
        {false, "Warning: Permanently added 'h' (ED25519) to the list of known hosts.\n"
                "u@h: Permission denied (publickey).\n", Kind::keyRefused},
        {false, "Host key verification failed.\n", Kind::hostKey},
        {false, "请用正确的钥匙登录\n", Kind::other},
        {false, "连接超时\n", Kind::other},
        {false, "ssh: connect to host 10.0.0.9 port 22: Connection refused\n", Kind::other},
        {false, "", Kind::other},
    };
    for (const Case& c : cases) {
        const QString err = QString::fromUtf8(c.err);
        // The status is 255 in each row, so only the flag and the error text can make the
        // difference.
        EXPECT_EQ(ReceiverProtocol::transportFailure(c.timedOut, err, 255).kind, c.kind) << c.err;
    }
    // The server's line is still what the user reads.
    EXPECT_EQ(ReceiverProtocol::transportFailure(false, QStringLiteral("请用正确的钥匙登录\n"), 255).message,
              QStringLiteral("请用正确的钥匙登录"));
}

TEST(ReceiverProtocolTest, SshNotices)
{
    struct Case {
        const char* line;
        bool notice;
    };
    // Notices are ssh's remarks on connection sharing and on a newly stored host key; they do not
    // explain a failure. The rows marked false guard against loose matching: "tmux-box" contains
    // "mux", a connection closed by the remote host is a real cause, and not each line that starts
    // with "Warning:" may be dropped. A line wrongly taken for a notice would keep the cause from
    // the user.
    const Case cases[] = {
        {"Shared connection to 127.0.0.1 closed.", true},
        {"ControlSocket /tmp/yendar-0/x already exists, disabling multiplexing", true},
        {"mux_client_request_session: session request failed: Session open refused by peer", true},
        {"mux_client_hello_exchange: write packet: Broken pipe", true},
        {"muxclient: master hello exchange failed", true},
        {"Control socket connect(/tmp/yendar-0/x): Connection refused", true},
        {"Exit request sent.", true},
        {"Warning: Permanently added 'host.example' (ED25519) to the list of known hosts.", true},
        {"ssh: Could not resolve hostname tmux-box: Name or service not known", false},
        {"Connection to 127.0.0.1 closed by remote host.", false},
        {"Host key verification failed.", false},
        {"Warning: the ECDSA host key for 'a' differs from the key for the IP address '1.2.3.4'", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReceiverProtocol::isSshNotice(QString::fromUtf8(c.line)), c.notice) << c.line;
}
