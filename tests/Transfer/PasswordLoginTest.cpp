// The pure rules of the password login: which prompt is answered, how output ends, how
// pieces of output are decoded and bounded, the ssh arguments, and the password buffer.
#include "Transfer/PasswordLogin.h"
#include "Transfer/PasswordLoginTranscript.h"
#include "Transfer/PasswordLoginUtf8.h"
#include "Transfer/SSHOptions.h"
#include "Transfer/ProxyCommandKit.h"
#include "fixtures/TestEnv.h"

#include <QFile>
#include <QTemporaryDir>

#include <QProcess>

#include <QRegularExpression>

#include <gtest/gtest.h>

using namespace PasswordLogin;

namespace {

struct PromptCase {
    const char* line;
    bool ended;
    Prompt expected;
};

class PasswordLoginPromptTest : public ::testing::TestWithParam<PromptCase> {};

TEST_P(PasswordLoginPromptTest, AnswersOnlyTheDestination)
{
    const PromptCase& c = GetParam();
    const QStringList hosts{QStringLiteral("dest.example"), QStringLiteral("10.0.0.5")};
    EXPECT_EQ(classifyPrompt(QString::fromUtf8(c.line), c.ended, QStringLiteral("root"), hosts),
              c.expected)
        << c.line;
}

INSTANTIATE_TEST_SUITE_P(
    Table, PasswordLoginPromptTest,
    ::testing::Values(
        // the destination, both forms, any case, any of its names
        PromptCase{"root@dest.example's password: ", false, Prompt::destination},
        PromptCase{"(root@dest.example) Password: ", false, Prompt::destination},
        PromptCase{"ROOT@DEST.EXAMPLE'S PASSWORD: ", false, Prompt::destination},
        PromptCase{"\r(root@10.0.0.5) password: ", false, Prompt::destination},
        PromptCase{"(root@dest.example) Password for root@dest.example: ", false, Prompt::destination},
        PromptCase{"(root@dest.example) root@dest.example's password: ", false, Prompt::destination},
        // a finished line is output, not a prompt, whoever it names
        PromptCase{"root@dest.example's password:", true, Prompt::none},
        PromptCase{"root@dest.example's password:\r", true, Prompt::none},
        PromptCase{"(root@dest.example) Password:", true, Prompt::none},
        PromptCase{"jump@bastion's password:", true, Prompt::none},
        PromptCase{"(jump@bastion) Password:", true, Prompt::none},
        // text before a jump host's own prompt on the same line: the prompt waiting is the jump host's
        PromptCase{"root@dest.example's password: jump@bastion's password: ", false, Prompt::other},
        PromptCase{"root@dest.example's password: (jump@bastion) Password: ", false, Prompt::other},
        PromptCase{"(root@dest.example) Password:\r(jump@bastion) Password: ", false, Prompt::other},
        PromptCase{"(jump@bastion) root@dest.example's password: ", false, Prompt::other},
        // a jump host or another account asks: never answered
        PromptCase{"jump@bastion's password: ", false, Prompt::other},
        PromptCase{"(jump@bastion) Password: ", false, Prompt::other},
        PromptCase{"admin@dest.example's password: ", false, Prompt::other},
        PromptCase{"xroot@dest.example's password: ", false, Prompt::other},
        PromptCase{"root@dest.example.evil's password: ", false, Prompt::other},
        PromptCase{"Password: ", false, Prompt::other},
        PromptCase{"[sudo] password for root", false, Prompt::other},
        PromptCase{"Enter passphrase for key '/root/.ssh/id': password: ", false, Prompt::other},
        // a keyboard-interactive question that is not a password
        PromptCase{"(root@dest.example) Verification code: ", false, Prompt::other},
        PromptCase{"(root@dest.example) Verification code:", true, Prompt::none},
        // not prompts
        PromptCase{"", false, Prompt::none},
        PromptCase{"root@dest.example: Permission denied (publickey,password).", true, Prompt::none},
        PromptCase{"Warning: Permanently added 'dest.example' (ED25519) to the list of known hosts.", true, Prompt::none},
        PromptCase{"(root@dest.example) Pass", false, Prompt::none},
        PromptCase{"(root@dest.example) ", false, Prompt::none},
        PromptCase{"root@dest.example's pass", false, Prompt::none}));

struct EndCase {
    bool passwordSent;
    const char* output;
    Failure expected;
};

TEST(PasswordLoginEndTest, OutputWithoutTheScriptGivesItsFailure)
{
    const QString longLine(150, u'x');
    const EndCase cases[] = {
        {true, "\r\nroot@dest: Permission denied (password).\r\n", Failure::wrongPassword()},
        {true, "\nbye\n", Failure::noPrompt(QStringLiteral("登录后没有看到就绪标记"))},
        {false, "ssh: connect to host dest port 22: Connection timed out\n",
         Failure::network(QStringLiteral("连接超时"))},
        {false, "ssh: connect to host 127.0.0.1 port 1: Connection refused\n",
         Failure::network(QStringLiteral("端口拒绝连接"))},
        {false, "ssh: Could not resolve hostname nohost: Name or service not known\n",
         Failure::network(QStringLiteral("找不到这个主机名"))},
        {false, "ssh: nohost: nodename nor servname provided, or not known\n",
         Failure::network(QStringLiteral("找不到这个主机名"))},
        {false, "No ED25519 host key is known for dest and you have requested strict checking.\n",
         Failure::hostKey()},
        {false, "@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@\n", Failure::hostKey()},
        {false, "\n  \nroot@dest: Permission denied (publickey).\nmore\n",
         Failure::noPrompt(QStringLiteral("root@dest: Permission denied (publickey)."))},
        {false, "", Failure::noPrompt(QString())},
    };
    for (const EndCase& c : cases)
        EXPECT_EQ(endFailure(c.passwordSent, QString::fromUtf8(c.output)), c.expected) << c.output;

    // The first line as received, cut to 100 characters.
    EXPECT_EQ(endFailure(false, longLine + QStringLiteral("\n")), Failure::noPrompt(QString(100, u'x')));
}

TEST(PasswordLoginEndTest, HostKeyTextsAreRecognisedInAnyCase)
{
    EXPECT_TRUE(mentionsHostKeyFailure(QStringLiteral("Host key verification failed.")));
    EXPECT_TRUE(mentionsHostKeyFailure(QStringLiteral("REMOTE HOST IDENTIFICATION HAS CHANGED!")));
    EXPECT_FALSE(mentionsHostKeyFailure(QStringLiteral("Permission denied")));
}

TEST(PasswordLoginFailureTest, DescriptionsAreTheUsersTexts)
{
    EXPECT_EQ(Failure::noPrompt(QStringLiteral("x")).description(), QStringLiteral("服务器没有要密码：x"));
    EXPECT_EQ(Failure::spawn(QStringLiteral("y")).description(), QStringLiteral("启动 ssh 失败：y"));
    EXPECT_EQ(Failure::network(QStringLiteral("端口拒绝连接")).description(),
              QStringLiteral("连不上服务器：端口拒绝连接"));
    EXPECT_EQ(Failure::wrongPassword().description(), QStringLiteral("密码不对"));
    EXPECT_EQ(Failure::timeout().description(), QStringLiteral("连接超时"));
    EXPECT_EQ(Failure::hostKey().description(),
              QStringLiteral("服务器指纹变了或校验失败，为安全起见已拒绝"));
    EXPECT_TRUE(Failure::otherPrompt(QStringLiteral("jump@bastion's password:"))
                    .description()
                    .endsWith(QStringLiteral("：jump@bastion's password:")));
    EXPECT_EQ(Failure::cancelled().description(), QStringLiteral("已取消"));
    EXPECT_NE(Failure::noPrompt(QStringLiteral("a")), Failure::noPrompt(QStringLiteral("b")));
}

TEST(PasswordLoginUtf8Test, IncompleteTailWaitsAndBadBytesDoNot)
{
    struct Case {
        QByteArray bytes;
        int tail;
    };
    const Case cases[] = {
        {QByteArray("abc"), 0},
        {QByteArray("\xe4\xbd\xa0"), 0},   // 你, whole
        {QByteArray("a\xe4\xbd"), 2},       // 你 without its last byte
        {QByteArray("a\xe4"), 1},
        {QByteArray("\xf0\x9f\x98"), 3},    // an emoji without its last byte
        {QByteArray("\xf0\x9f\x98\x80"), 0},
        {QByteArray("a\xff"), 0},           // never valid: replaced at once
        {QByteArray("a\xc0"), 0},           // overlong lead: replaced at once
        {QByteArray("\x80\x80\x80"), 0},    // stray continuation bytes
        {QByteArray(), 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Utf8Stream::incompleteTail(c.bytes), c.tail) << c.bytes.toHex().constData();
}

TEST(PasswordLoginUtf8Test, PiecesDecodeLikeTheWholeAndABadByteHidesNothing)
{
    const QByteArray whole = QByteArray("a\xff") + QByteArray("YENDAR_READY 你好 \xf0\x9f\x98\x80") + QByteArray("\xe4");
    // Every way of cutting the bytes in two gives the same text.
    for (int cut = 0; cut <= whole.size(); ++cut) {
        Utf8Stream stream;
        QString text = stream.decode(whole.left(cut));
        text += stream.decode(whole.mid(cut));
        text += stream.finish();
        EXPECT_EQ(text, QString::fromUtf8(whole)) << cut;
    }
    Utf8Stream stream;
    EXPECT_TRUE(stream.decode(QByteArray("\xff\xfeYENDAR_READY\n")).contains(QStringLiteral("YENDAR_READY")));
    EXPECT_EQ(stream.decode(QByteArray("\xe4\xbd")), QString());
    EXPECT_EQ(stream.decode(QByteArray("\xa0")), QStringLiteral("你"));
}

TEST(PasswordLoginTranscriptTest, KeepsHeadAndTailOfAFlood)
{
    Transcript small(10);
    small.append(QStringLiteral("0123456"));
    small.append(QStringLiteral("789"));
    EXPECT_EQ(small.text(), QStringLiteral("0123456789"));

    Transcript flood(10);
    flood.append(QStringLiteral("HEAD------"));
    for (int i = 0; i < 1000; ++i)
        flood.append(QStringLiteral("middle "));
    flood.append(QStringLiteral("ok: done\n"));
    EXPECT_EQ(flood.text(), QStringLiteral("HEAD------\n…（中间 6999 个字符未保留）…\n ok: done\n"));

    flood.clear();
    EXPECT_EQ(flood.text(), QString());
}

TEST(PasswordLoginTranscriptTest, AHeadCutBeforeASurrogatePairTakesNothingMore)
{
    // The head stops short of the pair; what follows must not slip in before it.
    Transcript cut(5);
    cut.append(QStringLiteral("abcd😀x"));
    cut.append(QStringLiteral("yz"));
    EXPECT_EQ(cut.text(), QStringLiteral("abcd😀xyz"));

    // Cleared, the head fills again.
    cut.clear();
    cut.append(QStringLiteral("ab"));
    cut.append(QStringLiteral("cdef"));
    EXPECT_EQ(cut.text(), QStringLiteral("abcdef"));

    // Every bound and every way of cutting a text into two appends keeps its order: what is
    // kept is a start of the text and an end of it, around the note on what was left out.
    const QString whole = QStringLiteral("a😀b😀😀cd😀");
    const QRegularExpression note(QStringLiteral("\n…（中间 \\d+ 个字符未保留）…\n"));
    for (qsizetype keep = 1; keep <= whole.size(); ++keep) {
        for (qsizetype at = 0; at <= whole.size(); ++at) {
            if (at < whole.size() && whole[at].isLowSurrogate())
                continue; // output arrives in whole characters
            Transcript transcript(keep);
            transcript.append(whole.left(at));
            transcript.append(whole.mid(at));
            const QStringList parts = transcript.text().split(note);
            if (parts.size() == 1) {
                EXPECT_EQ(parts[0], whole) << keep << " " << at;
            } else {
                ASSERT_EQ(parts.size(), 2) << keep << " " << at;
                EXPECT_TRUE(whole.startsWith(parts[0]) && whole.endsWith(parts[1])) << keep << " " << at;
            }
        }
    }
}

TEST(PasswordLoginArgumentsTest, OptionsPortJumpHostAndRemoteCommand)
{
    Target target{QStringLiteral("root"), QStringLiteral("dest.example"), 2222,
                  JumpHost::read(QStringLiteral("u@jump:2200"))};
    const QStringList words = arguments(target, 100000, QStringLiteral("/data dir/known_hosts"),
                                        QStringLiteral("/usr/bin/ssh"));
    const QStringList expected = {
        QStringLiteral("-T"),
        QStringLiteral("-o"), QStringLiteral("PreferredAuthentications=password,keyboard-interactive"),
        QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"),
        QStringLiteral("-o"), QStringLiteral("NumberOfPasswordPrompts=1"),
        QStringLiteral("-o"), QStringLiteral("ConnectTimeout=8"),
        QStringLiteral("-o"), QStringLiteral("ConnectionAttempts=1"),
        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=\"/data dir/known_hosts\" ~/.ssh/known_hosts"),
        QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
        QStringLiteral("-o"), QStringLiteral("ControlMaster=no"),
        QStringLiteral("-o"), QStringLiteral("ControlPath=none"),
        QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
        QStringLiteral("-p"), QStringLiteral("2222"),
        // The jump host is reached by our own ssh, which asks nothing and prints no banner.
        QStringLiteral("-o"), QStringLiteral("ProxyCommand='/usr/bin/ssh' '-o' 'BatchMode=yes' '-o' 'LogLevel=ERROR' "
                                             "'-l' 'u' '-p' '2200' -W '[%h]:%p' -- 'jump'"),
        QStringLiteral("--"), QStringLiteral("root@dest.example"),
        QStringLiteral("echo YENDAR_READY; head -c 100000 | bash"),
    };
    EXPECT_EQ(words, expected);

    // The jump host as typed goes through the probe's reading of it.
    const ServerAddress address{QStringLiteral("someone"), QStringLiteral("dest.example"), 2222};
    EXPECT_EQ(arguments(Target::of(address, QStringLiteral("root"), QStringLiteral(" u@jump:2200 ")), 100000,
                        QStringLiteral("/data dir/known_hosts"), QStringLiteral("/usr/bin/ssh")),
              expected);
    EXPECT_EQ(arguments(address, QStringLiteral("root"), 100000, QStringLiteral("/data dir/known_hosts"),
                        QStringLiteral(" u@jump:2200 "), QStringLiteral("/usr/bin/ssh")),
              expected);
    const QStringList unparsable = arguments(address, QStringLiteral("root"), 1, QStringLiteral("/k"),
                                             QStringLiteral("bad host name!"));
    EXPECT_FALSE(unparsable.join(u' ').contains(QStringLiteral("Proxy")));
    EXPECT_FALSE(unparsable.contains(QStringLiteral("-J")));

    // No port, no jump host: neither "-p" nor a way through one.
    target.port.reset();
    target.jump = {};
    const QStringList plain = arguments(target, 7, QStringLiteral("/k"));
    EXPECT_FALSE(plain.contains(QStringLiteral("-p")));
    EXPECT_FALSE(plain.join(u' ').contains(QStringLiteral("Proxy")));
    EXPECT_FALSE(plain.contains(QStringLiteral("-J")));
    EXPECT_EQ(plain.last(), QStringLiteral("echo YENDAR_READY; head -c 7 | bash"));
}

// ssh hands the ProxyCommand, its "%" tokens expanded, to a shell: whatever the program path
// and the jump host hold (blanks, quotes, "$", "%", a zone index), that shell runs the program
// with exactly those words, and a word never becomes a command of its own.
TEST(PasswordLoginArgumentsTest, TheJumpHostReachesItsSshAsWordsNeverAsCommands)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = ProxyCommandKit::writeArgumentPrinter(dir);

    struct Case {
        const char* jump;
        QStringList words; // after "-o BatchMode=yes -o LogLevel=ERROR"
    };
    const Case cases[] = {
        {"u@jump:2200", {"-l", "u", "-p", "2200", "-W", "[dest.example]:2222", "--", "jump"}},
        {"jump.example", {"-W", "[dest.example]:2222", "--", "jump.example"}},
        {"ops.team_1@[fe80::1%eth0]:22", {"-l", "ops.team_1", "-p", "22", "-W", "[dest.example]:2222", "--", "fe80::1%eth0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.jump);
        const QStringList words = SSHOptions::quietJumpArguments(program, JumpHost::read(QString::fromUtf8(c.jump)));
        ASSERT_EQ(words.size(), 2);
        ASSERT_TRUE(words[1].startsWith(QStringLiteral("ProxyCommand=")));
        ProxyCommandKit::expectQuietJump(
            ProxyCommandKit::run(words[1].mid(13), QStringLiteral("dest.example"), QStringLiteral("2222"), dir.path()),
            c.words, dir);
    }

}

// ssh expands "%" tokens in UserKnownHostsFile and reads quotes and backslashes: a data folder
// holding "%d", "%b" or a quote must still name our own file, as it does for the probe. The
// ProxyCommand to the jump host is kept as written.
TEST(PasswordLoginArgumentsTest, SshReadsTheKnownHostsPathAndTheProxyCommandBackAsMeant)
{
    const QString knownHosts = QStringLiteral("/tmp/My Data/%d %b 50%\"x\\y/known_hosts");
    const JumpHost jump = JumpHost::read(QStringLiteral("u@jump:2200"));
    const QString program = QStringLiteral("/opt/my ssh/50%/ssh");
    QStringList words =
        arguments(Target{QStringLiteral("root"), QStringLiteral("127.0.0.1"), 2222, jump}, 1, knownHosts, program);
    words.insert(words.indexOf(QStringLiteral("--")), QStringLiteral("-G"));
    words.insert(0, QStringLiteral("/dev/null"));
    words.insert(0, QStringLiteral("-F"));
    QProcess ssh;
    ssh.start(QStringLiteral("/usr/bin/ssh"), words);
    ASSERT_TRUE(ssh.waitForFinished(TestEnv::neverMs));
    const QString out = QString::fromUtf8(ssh.readAllStandardOutput());
    EXPECT_EQ(ssh.exitCode(), 0) << ssh.readAllStandardError().toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nuserknownhostsfile ") + knownHosts + QLatin1Char(' '))) << out.toStdString();
    EXPECT_TRUE(out.contains(QStringLiteral("\nproxycommand ")
                             + SSHOptions::quietJumpArguments(program, jump).at(1).mid(13) + QLatin1Char('\n')))
        << out.toStdString();
}

TEST(PasswordLoginArgumentsTest, PromptHostsComeFromTheEffectiveConfiguration)
{
    const QString dump = QStringLiteral(
        "user root\nhostname 203.0.113.7\nport 22\nhostkeyalias myvps\n"
        "userknownhostsfile /a /b\nproxyjump j@x\n");
    EXPECT_EQ(promptHostNames(dump), (QStringList{QStringLiteral("203.0.113.7"), QStringLiteral("myvps")}));
    EXPECT_EQ(promptHostNames(QString()), QStringList());
}

TEST(PasswordLoginSecretTest, HoldsOneCopyAndWipes)
{
    QString typed = QStringLiteral("pässwörd");
    Secret secret(std::move(typed));
    EXPECT_TRUE(typed.isEmpty());
    ASSERT_EQ(secret.size(), QByteArray("pässwörd").size());
    EXPECT_EQ(QByteArray(secret.data(), static_cast<qsizetype>(secret.size())), QByteArray("pässwörd"));

    Secret moved(std::move(secret));
    EXPECT_TRUE(secret.isEmpty());
    EXPECT_FALSE(moved.isEmpty());

    // A string shared with another owner is left to that owner; ours is still taken.
    const QString kept = QStringLiteral("shared");
    QString shared = kept;
    Secret fromShared(std::move(shared));
    EXPECT_EQ(kept, QStringLiteral("shared"));
    EXPECT_EQ(fromShared.size(), 6u);

    moved.wipe();
    EXPECT_TRUE(moved.isEmpty());
    EXPECT_EQ(moved.data(), nullptr);

    char buffer[4] = {'a', 'b', 'c', 'd'};
    wipeBytes(buffer, sizeof buffer);
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray(4, '\0'));
}

} // namespace
