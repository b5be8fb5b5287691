/*
 * Pins how SSH login attempts are judged, without starting any process. classify turns the exit
 * status, output, error text and time-out flag of one child into an outcome. decide looks at the
 * outcomes of all attempts, in order, and says whether to wait, which attempt won or that the
 * probe failed. summarize then turns failed outcomes and the tried login names into the message
 * for the user. The Chinese texts are compared exactly, so rewording one means changing it here
 * too.
 */
#include "Servers/ProbeDecision.h"

#include <gtest/gtest.h>

namespace {

using O = ProbeOutcome;
using D = ProbeDecision::Decision;
// Handed to classify as the word to look for. The outputs in the cases spell it out again, so both
// have to change together.
const QString marker = QStringLiteral("yendar-probe-ok");

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// A full changed-key warning as ssh prints it, with one line ending in "\n" among lines ending in
// "\r\n", so recognition has to cope with both.
const char* changedHostKey =
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
    "@    WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!     @\r\n"
    "@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@@\r\n"
    "IT IS POSSIBLE THAT SOMEONE IS DOING SOMETHING NASTY!\r\n"
    "Someone could be eavesdropping on you right now (man-in-the-middle attack)!\r\n"
    "It is also possible that a host key has just been changed.\r\n"
    "The fingerprint for the ED25519 key sent by the remote host is\n"
    "SHA256:Vz3T2dFJ6Vf0bDpXKc3mYFd0ZyZb2r8m5kHfL3n0xkA.\r\n"
    "Please contact your system administrator.\r\n"
    "Add correct host key in /home/u/.local/share/Yendar/known_hosts to get rid of this message.\r\n"
    "Offending ED25519 key in /home/u/.local/share/Yendar/known_hosts:1\r\n"
    "Host key for [127.0.0.1]:2222 has changed and you have requested strict checking.\r\n"
    "Host key verification failed.\r\n";

} // namespace

// Several rows fix the order of the checks. A time-out wins over a "Permission denied" already
// received, and a changed host key wins over a refusal in the same text. When the marker was
// printed, a non-zero exit status no longer matters.
TEST(ProbeDecisionTest, ClassifiesOneChild)
{
    struct Case {
        const char* name;
        // ssh returns 255 for its own errors and otherwise passes on the status of the remote
        // command. The -1 row stands for a child that could not be started, with the reason in
        // err.
        int status;
        const char* out;
        const char* err;
        bool timedOut;
        O expected;
    };
    const QString long300(300, u'x');
    // The marker must fill a line of its own once blanks are trimmed, and text before it is
    // ignored. The next non-blank line is the host name; an unfit one is dropped and the probe
    // still succeeds. Error text that matches no known pattern gives its first non-blank line,
    // outer blanks kept, and with no text at all the exit status is shown.
    const Case cases[] = {
        {"marker, blank line, host", 0, "yendar-probe-ok\n\nweb-1\n", "", false, O::success(q("web-1"))},
        {"marker last", 0, "yendar-probe-ok\n", "", false, O::success({})},
        {"marker with blanks", 0, "  yendar-probe-ok \r\n web-1 \r\n", "", false, O::success(q("web-1"))},
        {"marker among text", 0, "say yendar-probe-ok\nweb-1\n", "", false, O::other(q("服务器没有按预期回应"))},
        {"motd before marker", 0, "Welcome!\nyendar-probe-ok\nweb-1\n", "", false, O::success(q("web-1"))},
        // A server without `hostname`: the marker decides, whatever the exit status.
        {"no hostname command", 127, "yendar-probe-ok\n", "bash: line 1: hostname: command not found\n", false,
         O::success({})},
        {"marker with non-zero status", 1, "yendar-probe-ok\nweb-1\n", "", false, O::success(q("web-1"))},
        {"host name with control characters", 0, "yendar-probe-ok\nweb\x1b[31m-1\n", "", false, O::success({})},
        {"host name with bidi override", 0, "yendar-probe-ok\nweb\xe2\x80\xaeo\n", "", false, O::success({})},
        {"empty output", 0, "", "", false, O::other(q("服务器没有按预期回应"))},
        {"time-out read first", 255, "", "user@h: Permission denied (publickey).\r\n", true, O::network(q("连接超时"))},
        {"permission denied", 255, "", "ubuntu@127.0.0.1: Permission denied (publickey).\r\n", false, O::authDenied()},
        {"permission denied any case", 255, "", "PERMISSION DENIED\n", false, O::authDenied()},
        {"too many failures", 255, "",
         "Received disconnect from 127.0.0.1 port 22:2: Too many authentication failures\r\n"
         "Disconnected from 127.0.0.1 port 22\r\n",
         false, O::authDenied()},
        {"no supported methods", 255, "",
         "root@10.0.0.5: No supported authentication methods available (server sent: publickey)\r\n", false,
         O::authDenied()},
        {"host key failed", 255, "", "Host key verification failed.\r\n", false, O::hostKey(q("主机密钥变了或校验失败"))},
        {"host key changed", 255, "", changedHostKey, false, O::hostKey(q("主机密钥变了或校验失败"))},
        {"host key changed beats permission denied", 255, "",
         "WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED!\nroot@h: Permission denied (publickey).\n", false,
         O::hostKey(q("主机密钥变了或校验失败"))},
        {"connect timed out", 255, "", "ssh: connect to host 10.255.255.1 port 22: Connection timed out\r\n", false,
         O::network(q("连接超时"))},
        {"refused", 255, "", "ssh: connect to host 127.0.0.1 port 1: Connection refused\r\n", false,
         O::network(q("端口拒绝连接（sshd 没开或端口不对）"))},
        {"no route", 255, "", "ssh: connect to host 192.0.2.1 port 22: No route to host\r\n", false,
         O::network(q("网络不通"))},
        {"unreachable", 255, "", "ssh: connect to host 2001:db8::1 port 22: Network is unreachable\r\n", false,
         O::network(q("网络不通"))},
        {"unknown name", 255, "", "ssh: Could not resolve hostname nohost.invalid: Name or service not known\r\n",
         false, O::network(q("找不到这个主机名"))},
        {"reset", 255, "", "kex_exchange_identification: read: Connection reset by peer\r\n"
                           "Connection reset by 127.0.0.1 port 2222\r\n",
         false, O::other(q("连接被服务器断开"))},
        {"closed", 255, "", "Connection closed by 127.0.0.1 port 2222\r\n", false, O::other(q("连接被服务器断开"))},
        {"status only", 255, "", "", false, O::other(q("退出码 255"))},
        {"first error line as received", 1, "", "\n  Bad Thing happened  \nsecond\n", false,
         O::other(q("  Bad Thing happened  "))},
        {"runner launch failure", -1, "", "无法启动 /usr/bin/ssh：No such file or directory", false,
         O::other(q("无法启动 /usr/bin/ssh：No such file or directory"))},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ProbeDecision::classify(c.status, q(c.out), q(c.err), c.timedOut, marker), c.expected) << c.name;
    }

    // An unrecognised error line is cut to its first 120 characters, so 300 x become 120.
    const O cut = ProbeDecision::classify(1, QString(), long300 + QStringLiteral("\n"), false, marker);
    EXPECT_EQ(cut, O::other(QString(120, u'x')));
}

// The limit of 253, the longest a DNS name can be in text form, is inclusive. Non-ASCII letters
// are fine, but control characters are not, tab and DEL included.
TEST(ProbeDecisionTest, KeepsOnlyFitHostNames)
{
    EXPECT_EQ(ProbeDecision::acceptableHostName(QString(253, u'a')), QString(253, u'a'));
    EXPECT_EQ(ProbeDecision::acceptableHostName(QString(254, u'a')), std::nullopt);
    EXPECT_EQ(ProbeDecision::acceptableHostName(q("服务器-1")), q("服务器-1"));
    EXPECT_EQ(ProbeDecision::acceptableHostName(q("a\tb")), std::nullopt);
    EXPECT_EQ(ProbeDecision::acceptableHostName(q("a\x7f")), std::nullopt);
    // A name of 300 characters costs only the name: the login worked, so the outcome remains a
    // success.
    const O longName = ProbeDecision::classify(0, q("yendar-probe-ok\n") + QString(300, u'a'), {}, false, marker);
    EXPECT_EQ(longName, O::success({}));
}

// A refusal has a fixed text, while a network failure shows its own detail unchanged.
TEST(ProbeDecisionTest, BriefTexts)
{
    EXPECT_EQ(O::success(q("web-1")).brief(), q("通了（web-1）"));
    EXPECT_EQ(O::success({}).brief(), q("通了"));
    EXPECT_EQ(O::authDenied().brief(), q("钥匙不对"));
    EXPECT_EQ(O::network(q("网络不通")).brief(), q("网络不通"));
}

// Position in the list is priority. A network or host key failure anywhere ends the probe, even
// beside a success or a running attempt. Otherwise refused and other failures are passed over from
// the left, and the first remaining entry decides: a running one means wait, a success wins with
// its index. So {denied, running, ok} is pending although index 2 is through, while {ok, running}
// is success(0) at once. An empty list counts as failed, since there is nothing to wait for.
TEST(ProbeDecisionTest, DecidesTheWholeProbe)
{
    using List = std::vector<std::optional<O>>;
    struct Case {
        const char* name;
        // nullopt stands for an attempt that is still running.
        List outcomes;
        D expected;
    };
    const O ok = O::success({});
    const Case cases[] = {
        {"empty", {}, D::allFailed()},
        {"one running", {std::nullopt}, D::pending()},
        {"earlier still running", {O::authDenied(), std::nullopt, ok}, D::pending()},
        {"later wins after earlier failed", {O::authDenied(), O::other(q("x")), ok}, D::success(2)},
        {"network anywhere ends", {ok, O::network(q("网络不通"))}, D::allFailed()},
        {"host key anywhere ends", {std::nullopt, O::hostKey(q("k"))}, D::allFailed()},
        {"first success", {ok, std::nullopt}, D::success(0)},
        {"all refused", {O::authDenied(), O::authDenied()}, D::allFailed()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbeDecision::decide(c.outcomes), c.expected) << c.name;
}

// The kind of failure decides, not its position: a host key problem is reported even after a
// refusal, and a refusal is reported ahead of a network failure.
TEST(ProbeDecisionTest, SummarizesFailures)
{
    // Four names against one or two outcomes in the rows below: the message for a refusal lists
    // the names from `tried`, not just those with an outcome.
    const QStringList four{q("ubuntu"), q("root"), q("ec2-user"), q("admin")};
    struct Case {
        const char* name;
        std::vector<O> outcomes;
        QStringList tried;
        FailureSummary expected;
    };
    // The flag is true in the two refusal rows, where a different login name could help, and false
    // in the others. A single tried name has its own wording. With several other failures the
    // first detail is shown, and an empty list still gives a readable message.
    const Case cases[] = {
        {"host key first", {O::authDenied(), O::hostKey(q("主机密钥变了或校验失败"))}, four,
         {q("服务器指纹有问题：主机密钥变了或校验失败"), false}},
        {"refusal before network, every tried name listed", {O::authDenied(), O::network(q("网络不通"))}, four,
         {q("试了 ubuntu、root、ec2-user、admin 都登录不上（再多试会被服务器当成攻击封掉），填一下你平时用的"), true}},
        {"single name", {O::authDenied()}, {q("deploy")}, {q("用 deploy 登录被拒绝（钥匙不对）"), true}},
        {"network", {O::network(q("端口拒绝连接（sshd 没开或端口不对）"))}, four,
         {q("连不上服务器：端口拒绝连接（sshd 没开或端口不对）"), false}},
        {"other", {O::other(q("已取消")), O::other(q("x"))}, four, {q("连接失败：已取消"), false}},
        {"nothing", {}, four, {q("连接失败：没有结果"), false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ProbeDecision::summarize(c.outcomes, c.tried), c.expected) << c.name;
}
