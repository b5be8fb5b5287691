// drive() and runScript() against scripted stand-ins for ssh: small bash programs that print
// prompts to the pseudo-terminal, read the password from it, and then run the remote command
// (the last argument) locally, as the server would.
#include "Transfer/PasswordLogin.h"
#include "fixtures/TestEnv.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

using namespace PasswordLogin;

namespace {

const QString password = QStringLiteral("s3cret pass→");

class PasswordLoginDriveTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString path(const QString& name) const { return dir_.filePath(name); }

    // A stand-in for ssh. $D is this test's folder; $CMD the remote command.
    QString fake(const QString& body)
    {
        const QString file = path(QStringLiteral("ssh-%1").arg(++count_));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write("#!/bin/bash\n");
        out.write(QStringLiteral("D='%1'\n").arg(dir_.path()).toUtf8());
        // The pid file is renamed into place: a stand-in killed while writing it must not
        // leave it empty, which would read as a child still running.
        out.write("CMD=\"${@: -1}\"\necho $$ > \"$D/pid.$$\" && mv -f \"$D/pid.$$\" \"$D/pid\"\n");
        out.write(body.toUtf8());
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }

    Result run(const QString& program, const QByteArray& payload, double timeout = 30,
               const QStringList& args = {}, const CancelToken& cancel = CancelToken())
    {
        const QStringList words = args.isEmpty()
            ? QStringList{QStringLiteral("--"), QStringLiteral("root@dest"), remoteCommand(payload.size())}
            : args;
        QString typed = password;
        Secret secret(std::move(typed));
        logLines_.clear();
        const Result result = drive({program, words, QStringLiteral("root"), {QStringLiteral("dest")}}, secret, payload,
                                    {timeout, cancel, [this](const QString& line) { logLines_ << line; }});
        EXPECT_TRUE(secret.isEmpty()) << "the password outlived the login";
        EXPECT_FALSE(result.output().contains(password));
        for (const QString& line : logLines_)
            EXPECT_FALSE(line.contains(password));
        return result;
    }

    // What the stand-in read as the password, or null when it read nothing.
    QByteArray typed() const
    {
        QFile in(path(QStringLiteral("typed")));
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    }

    // True when the stand-in's process has gone.
    bool childGone() const
    {
        QFile in(path(QStringLiteral("pid")));
        if (!in.open(QIODevice::ReadOnly))
            return true;
        const int pid = in.readAll().trimmed().toInt();
        // An empty file: the stand-in was ended between creating it and writing its pid.
        return pid <= 0 || ::kill(pid, 0) != 0;
    }

    QTemporaryDir dir_;
    int count_ = 0;
    QStringList logLines_;
};

// Reads the password the way ssh's prompt does: a line without echo, then a line feed.
const char* readPassword = "IFS= read -r pw; printf '%s' \"$pw\" > \"$D/typed\"; printf '\\n'\n";
const char* acceptOrRefuse =
    "if [ \"$pw\" != 's3cret pass→' ]; then echo 'Permission denied, please try again.'; sleep 60; fi\n";

struct Case {
    const char* name;
    const char* body;
    std::optional<Failure> failure; // none: success
    bool answered;                  // the stand-in received the password
};

TEST_F(PasswordLoginDriveTest, PromptCases)
{
    const QString body = QString::fromUtf8(readPassword) + QString::fromUtf8(acceptOrRefuse);
    const Case cases[] = {
        {"password prompt", "printf \"root@dest's password: \"\n", std::nullopt, true},
        {"keyboard-interactive prompt", "printf '(root@dest) Password: '\n", std::nullopt, true},
        {"prompt in capitals", "printf \"ROOT@DEST's PASSWORD: \"\n", std::nullopt, true},
        {"prompt after warnings", "echo 'Warning: something'; printf \"root@dest's password: \"\n",
         std::nullopt, true},
        {"prompt in pieces", "printf \"root@dest's pa\"; sleep 0.3; printf \"ssword: \"\n", std::nullopt, true},
        {"keyboard-interactive prompt in pieces", "printf '(root@dest) '; sleep 0.3; printf 'Password: '\n",
         std::nullopt, true},
        // Finished lines that read like prompts are output: only the waiting prompt is answered, once.
        {"finished prompt lines before the prompt",
         "printf \"jump@bastion's password:\\r\\nroot@dest's password:\\r\\n\"; sleep 0.3; "
         "printf \"root@dest's password: \"\n",
         std::nullopt, true},
        // A jump host's keyboard-interactive instruction imitating the destination's prompt,
        // then the jump host's own question, in one read and in two.
        {"jump host imitates the prompt", "printf \"root@dest's password:\\r\\n(u@jump) Password: \"\n",
         Failure::otherPrompt(QStringLiteral("(u@jump) Password:")), false},
        {"jump host imitates the prompt, then asks later",
         "printf \"root@dest's password:\\r\\n\"; sleep 0.3; printf '(u@jump) Password: '\n",
         Failure::otherPrompt(QStringLiteral("(u@jump) Password:")), false},
        // A jump host's banner without a line feed, then its own password prompt on the same line.
        {"jump host's banner runs into its prompt", "printf \"root@dest's password: u@jump's password: \"\n",
         Failure::otherPrompt(QStringLiteral("root@dest's password: u@jump's password:")), false},
        // The same with a character split between two reads: its first byte already follows the
        // imitation, so that is not the end of the output.
        {"jump host's banner runs into its prompt, split in a character",
         "printf \"root@dest's password: \\xc3\"; sleep 0.3; printf \"\\xbc@jump's password: \"\n",
         Failure::otherPrompt(QStringLiteral("root@dest's password: ü@jump's password:")), false},
        {"jump host asks first", "printf \"jump@bastion's password: \"\n",
         Failure::otherPrompt(QStringLiteral("jump@bastion's password:")), false},
        {"jump host asks keyboard-interactively", "printf '(jump@bastion) Password: '\n",
         Failure::otherPrompt(QStringLiteral("(jump@bastion) Password:")), false},
        {"one-time code", "printf '(root@dest) Verification code: '\n",
         Failure::otherPrompt(QStringLiteral("(root@dest) Verification code:")), false},
        {"host key changed before the prompt",
         "echo '@@@ WARNING: REMOTE HOST IDENTIFICATION HAS CHANGED! @@@'; sleep 60\n",
         Failure::hostKey(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(QStringLiteral("typed")));
        const QString program = fake(QString::fromUtf8(c.body) + body + QStringLiteral("exec bash -c \"$CMD\"\n"));
        const Result result = run(program, QByteArray("echo script-ran\n"));
        if (c.failure) {
            ASSERT_FALSE(result.ok());
            EXPECT_EQ(result.failure(), *c.failure) << result.failure().description().toStdString();
        } else {
            ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
            EXPECT_TRUE(result.output().contains(QStringLiteral("YENDAR_READY\nscript-ran\n")))
                << result.output().toStdString();
            ASSERT_EQ(logLines_.size(), 1);
            EXPECT_EQ(logLines_[0], QStringLiteral("密码登录：远程脚本已跑完（退出码 0）"));
        }
        EXPECT_EQ(typed(), c.answered ? password.toUtf8() : QByteArray());
        EXPECT_TRUE(childGone());
    }
}

TEST_F(PasswordLoginDriveTest, EndingsWithoutTheScript)
{
    const QString prompt = QStringLiteral("printf \"root@dest's password: \"\n") + QString::fromUtf8(readPassword);
    const QString longLine(150, u'e');
    struct Ending {
        const char* name;
        QString body;
        double timeout;
        Failure failure;
    };
    const Ending cases[] = {
        // With one prompt allowed, ssh stays a while after the refusal; no need to wait for it.
        {"refused at once", prompt + QStringLiteral("echo 'Permission denied, please try again.'; sleep 90\n"), 30,
         Failure::wrongPassword()},
        // A server offering keyboard-interactive asks again instead of saying so.
        {"asked again", prompt + QStringLiteral("printf '(root@dest) Password: '; read x; sleep 90\n"), 30,
         Failure::wrongPassword()},
        {"host key after the prompt", prompt + QStringLiteral("echo 'Host key verification failed.'; sleep 90\n"), 30,
         Failure::hostKey()},
        {"refused and gone", prompt + QStringLiteral("echo 'root@dest: Permission denied (password).'; exit 255\n"), 30,
         Failure::wrongPassword()},
        {"never ready, exits", prompt + QStringLiteral("echo fine; exit 0\n"), 30,
         Failure::noPrompt(QStringLiteral("登录后没有看到就绪标记"))},
        {"never ready, stays", prompt + QStringLiteral("sleep 90\n"), 1, Failure::timeout()},
        {"never asks", QStringLiteral("echo; echo 'root@dest: Permission denied (publickey).'; exit 255\n"), 30,
         Failure::noPrompt(QStringLiteral("root@dest: Permission denied (publickey)."))},
        {"long first line", QStringLiteral("echo '%1'; exit 255\n").arg(longLine), 30,
         Failure::noPrompt(QString(100, u'e'))},
        {"no output at all", QStringLiteral("exit 255\n"), 30, Failure::noPrompt(QString())},
        {"unknown host", QStringLiteral("echo 'ssh: Could not resolve hostname nohost: Name or service not known'; exit 255\n"),
         30, Failure::network(QStringLiteral("找不到这个主机名"))},
        {"closed port", QStringLiteral("echo 'ssh: connect to host 127.0.0.1 port 1: Connection refused'; exit 255\n"),
         30, Failure::network(QStringLiteral("端口拒绝连接"))},
        {"no route", QStringLiteral("echo 'ssh: connect to host 10.255.0.1 port 22: Connection timed out'; exit 255\n"),
         30, Failure::network(QStringLiteral("连接超时"))},
        {"zero timeout", prompt + QStringLiteral("exec bash -c \"$CMD\"\n"), 0, Failure::timeout()},
    };
    for (const Ending& c : cases) {
        SCOPED_TRACE(c.name);
        const auto start = std::chrono::steady_clock::now();
        const Result result = run(fake(c.body), QByteArray("echo script-ran\n"), c.timeout);
        ASSERT_FALSE(result.ok()) << result.output().toStdString();
        EXPECT_EQ(result.failure(), c.failure) << result.failure().description().toStdString();
        // Ending within the minute that stands for never, before the stand-ins' 90 s sleep,
        // shows nothing waited for them.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TestEnv::neverMs));
        EXPECT_TRUE(childGone());
        EXPECT_TRUE(logLines_.isEmpty());
    }
}

TEST_F(PasswordLoginDriveTest, AFinishedPromptLineIsOutputNotAPrompt)
{
    // The stand-in waits a second for a line and leaves; whatever it read was typed.
    const QString readThenLeave =
        QStringLiteral("if IFS= read -r -t 1 pw; then printf '%s' \"$pw\" > \"$D/typed\"; fi; exit 255\n");
    struct Line {
        const char* name;
        const char* print;
        const char* detail; // the login ends as for any other first line
    };
    const Line cases[] = {
        {"password form", "printf \"root@dest's password:\\r\\n\"\n", "root@dest's password:"},
        {"keyboard-interactive form", "printf '(root@dest) Password: \\n'\n", "(root@dest) Password:"},
        {"another host's prompt", "printf \"jump@bastion's password:\\n\"\n", "jump@bastion's password:"},
    };
    for (const Line& c : cases) {
        SCOPED_TRACE(c.name);
        QFile::remove(path(QStringLiteral("typed")));
        const Result result = run(fake(QString::fromUtf8(c.print) + readThenLeave), QByteArray("echo x\n"));
        ASSERT_FALSE(result.ok());
        EXPECT_EQ(result.failure(), Failure::noPrompt(QString::fromUtf8(c.detail)))
            << result.failure().description().toStdString();
        EXPECT_EQ(typed(), QByteArray());
        EXPECT_TRUE(childGone());
    }
}

TEST_F(PasswordLoginDriveTest, ABadByteOrASplitCharacterHidesNothing)
{
    const QString program = fake(
        QStringLiteral("printf \"root@dest's password: \"\n") + QString::fromUtf8(readPassword)
        + QStringLiteral("printf '\\xff\\xfeYENDAR_READY\\n'\n"
                         "printf '\\xe4\\xbd'; sleep 0.3; printf '\\xa0 \\xe5'; sleep 0.3; printf '\\xa5\\xbd\\n'\n"
                         "exec bash -c \"${CMD#echo YENDAR_READY; }\"\n"));
    const Result result = run(program, QByteArray("echo script-ran\n"));
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    EXPECT_TRUE(result.output().contains(QStringLiteral("\uFFFD\uFFFDYENDAR_READY\n你 好\nscript-ran\n")))
        << result.output().toStdString();
}

TEST_F(PasswordLoginDriveTest, LargeScriptArrivesWholeThroughTheArguments)
{
    // A real install-sized script, exactly 100,000 bytes, run by the remote bash.
    QByteArray script("cat > /dev/null <<'FILLER'\n");
    const QByteArray tailPart("FILLER\necho \"script-done $(( 6 * 7 ))\"\n");
    while (script.size() + tailPart.size() < 100000)
        script.append("every byte must arrive: \x01\x03\x04\x11\x13\x1a\x7f\r\t\n");
    script.truncate(100000 - tailPart.size() - 1);
    script.append('\n');
    script.append(tailPart);
    ASSERT_EQ(script.size(), 100000);

    const QStringList words = arguments(Target{QStringLiteral("root"), QStringLiteral("dest"), 22, {}},
                                        script.size(), path(QStringLiteral("known_hosts")));
    EXPECT_EQ(words.last(), QStringLiteral("echo YENDAR_READY; head -c 100000 | bash"));
    const QString program = fake(QStringLiteral("printf \"root@dest's password: \"\n") + QString::fromUtf8(readPassword)
                                 + QStringLiteral("exec bash -c \"$CMD\"\n"));
    const Result result = run(program, script, 30, words);
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    EXPECT_TRUE(result.output().endsWith(QStringLiteral("script-done 42\n"))) << result.output().right(200).toStdString();
}

QByteArray randomBytes(int size)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(20261217);
    generator.fillRange(reinterpret_cast<quint32*>(bytes.data()), size / 4);
    return bytes;
}

QString sha256(const QByteArray& bytes)
{
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

TEST_F(PasswordLoginDriveTest, SeveralMegabytesArriveUnchangedWhileTheFarSideIsSlow)
{
    const QByteArray payload = randomBytes(8 * 1024 * 1024);
    const QString program = fake(QStringLiteral("printf \"root@dest's password: \"\n") + QString::fromUtf8(readPassword)
                                 + QStringLiteral("exec bash -c \"$CMD\"\n"));
    // The far side reads nothing for a second: the writer must wait for room, not give up.
    const QString command = QStringLiteral("echo YENDAR_READY; sleep 1; head -c %1 | sha256sum").arg(payload.size());
    const Result result = run(program, payload, 60, {QStringLiteral("--"), QStringLiteral("root@dest"), command});
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    EXPECT_TRUE(result.output().contains(sha256(payload) + QStringLiteral("  -"))) << result.output().toStdString();
}

TEST_F(PasswordLoginDriveTest, AFloodOfOutputWhileTheScriptIsFedStaysBounded)
{
    const QByteArray payload = randomBytes(4 * 1024 * 1024);
    // Before the prompt a 5 MB line without a line feed; after the ready line 20 MB of output
    // while the payload is still being read; the hash comes last.
    const QString program = fake(
        QStringLiteral("head -c 5000000 /dev/zero | tr '\\0' x; echo\n"
                       "printf \"root@dest's password: \"\n")
        + QString::fromUtf8(readPassword) + QStringLiteral("exec bash -c \"$CMD\"\n"));
    const QString command = QStringLiteral(
        "echo YENDAR_READY; yes 'flood flood flood flood' | head -c 20000000 & head -c %1 | sha256sum > \"%2\"; "
        "wait; cat \"%2\"").arg(payload.size()).arg(path(QStringLiteral("sum")));
    const Result result = run(program, payload, 60, {QStringLiteral("--"), QStringLiteral("root@dest"), command});
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    const QString output = result.output();
    EXPECT_TRUE(output.startsWith(QStringLiteral("\nYENDAR_READY\nflood"))) << output.left(100).toStdString();
    EXPECT_TRUE(output.endsWith(sha256(payload) + QStringLiteral("  -\n"))) << output.right(100).toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("个字符未保留")));
    EXPECT_LT(output.size(), 3 * 1024 * 1024);
}

TEST_F(PasswordLoginDriveTest, CancelEndsTheLoginAndItsChild)
{
    const QString program = fake(QStringLiteral("printf \"root@dest's password: \"\n") + QString::fromUtf8(readPassword)
                                 + QStringLiteral("echo YENDAR_READY; sleep 60\n"));
    CancelToken cancel;
    std::thread canceller([cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        cancel.cancel();
    });
    const Result result = run(program, QByteArray("echo x\n"), 60, {}, cancel);
    canceller.join();
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), Failure::cancelled());
    EXPECT_TRUE(childGone());

    // Already cancelled: ends before anything is typed.
    QFile::remove(path(QStringLiteral("typed")));
    const Result early = run(program, QByteArray("echo x\n"), 60, {}, cancel);
    EXPECT_EQ(early.failure(), Failure::cancelled());
    EXPECT_EQ(typed(), QByteArray());
}

TEST_F(PasswordLoginDriveTest, DeadlineKillsAChildThatIgnoresTerm)
{
    const QString program = fake(QStringLiteral("trap '' TERM\nprintf \"root@dest's password: \"\n")
                                 + QString::fromUtf8(readPassword) + QStringLiteral("echo YENDAR_READY; sleep 90\n"));
    const auto start = std::chrono::steady_clock::now();
    const Result result = run(program, QByteArray("echo x\n"), 1.5);
    EXPECT_EQ(result.failure(), Failure::timeout());
    // Killed, not waited for: within the minute that stands for never, before its 90 s sleep.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(TestEnv::neverMs));
    EXPECT_TRUE(childGone());
}

TEST_F(PasswordLoginDriveTest, SshAsksOnTheTerminalNotThroughAGraphicalHelper)
{
    qputenv("SSH_ASKPASS", "/usr/bin/some-askpass");
    qputenv("SSH_ASKPASS_REQUIRE", "force");
    const QString program = fake(QStringLiteral("env | grep -c '^SSH_ASKPASS' > \"$D/askpass\"\n"
                                                "printf \"root@dest's password: \"\n")
                                 + QString::fromUtf8(readPassword) + QStringLiteral("exec bash -c \"$CMD\"\n"));
    const Result result = run(program, QByteArray("echo x\n"));
    qunsetenv("SSH_ASKPASS");
    qunsetenv("SSH_ASKPASS_REQUIRE");
    EXPECT_TRUE(result.ok());
    QFile seen(path(QStringLiteral("askpass")));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll().trimmed(), QByteArray("0"));
}

// ssh runs a ProxyCommand with $SHELL; the jump host's words are quoted for a POSIX shell,
// whatever the user's login shell is.
TEST_F(PasswordLoginDriveTest, SshRunsItsProxyCommandWithAPosixShell)
{
    const QByteArray saved = qgetenv("SHELL");
    qputenv("SHELL", "/usr/bin/fish");
    const QString program = fake(QStringLiteral("env | grep '^SHELL=' > \"$D/shell\"\n"
                                                "printf \"root@dest's password: \"\n")
                                 + QString::fromUtf8(readPassword) + QStringLiteral("exec bash -c \"$CMD\"\n"));
    const Result result = run(program, QByteArray("echo x\n"));
    qputenv("SHELL", saved);
    EXPECT_TRUE(result.ok());
    QFile seen(path(QStringLiteral("shell")));
    ASSERT_TRUE(seen.open(QIODevice::ReadOnly));
    EXPECT_EQ(seen.readAll(), QByteArray("SHELL=/bin/sh\n"));
}

TEST_F(PasswordLoginDriveTest, AProgramThatCannotStartIsASpawnFailure)
{
    const Result result = run(path(QStringLiteral("no-such-ssh")), QByteArray("echo x\n"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure().kind(), Failure::Kind::spawn);
    EXPECT_FALSE(result.failure().detail().isEmpty());
}

TEST_F(PasswordLoginDriveTest, RunScriptAnswersTheNameSshPrintsForAnAlias)
{
    // The stand-in plays an ssh whose configuration maps the alias "myvps" to 203.0.113.7.
    const QString program = fake(QStringLiteral(
        "if [ \"$1\" = -G ]; then printf 'user root\\nhostname 203.0.113.7\\nport 22\\n'; exit 0; fi\n"
        "printf \"root@203.0.113.7's password: \"\n") + QString::fromUtf8(readPassword)
        + QString::fromUtf8(acceptOrRefuse) + QStringLiteral("exec bash -c \"$CMD\"\n"));
    TestEnv::markLog();
    QString typedText = password;
    const Result result = runScript(Target{QStringLiteral("root"), QStringLiteral("myvps"), std::nullopt, {}},
                                    Secret(std::move(typedText)), QByteArray("echo script-ran\n"),
                                    {30, CancelToken(), defaultLog}, TestEnv::layout().knownHosts(), program);
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    EXPECT_TRUE(result.output().contains(QStringLiteral("script-ran")));
    EXPECT_EQ(typed(), password.toUtf8());
    const QString log = TestEnv::logSinceMark();
    EXPECT_TRUE(log.contains(QStringLiteral("密码登录：远程脚本已跑完（退出码 0）"))) << log.toStdString();
    EXPECT_FALSE(log.contains(password));

    // Without that name the same prompt is somebody else's.
    QFile::remove(path(QStringLiteral("typed")));
    const Result refused = run(program, QByteArray("echo x\n"));
    EXPECT_EQ(refused.failure().kind(), Failure::Kind::otherPrompt);
    EXPECT_EQ(typed(), QByteArray());
}

} // namespace

namespace {

// The real ssh client answers -G from a configuration of this test's own: an alias with a
// HostName and a HostKeyAlias. The look-up runs it as a ChildProcess: a cancelled scope starts
// nothing, and with no time left ssh is ended before it answers.
TEST_F(PasswordLoginDriveTest, TheNamesInPromptsComeFromTheRealSshThroughAChildProcess)
{
    const QString config = path(QStringLiteral("ssh_config"));
    QFile out(config);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("Host myvps\n  HostName 203.0.113.7\n  HostKeyAlias vps-key\n");
    out.close();
    const QStringList words{QStringLiteral("-F"), config, QStringLiteral("--"), QStringLiteral("root@myvps"),
                            QStringLiteral("true")};

    EXPECT_EQ(lookUpPromptHosts(QStringLiteral("/usr/bin/ssh"), words, {30, CancelToken(), {}}),
              (QStringList{QStringLiteral("203.0.113.7"), QStringLiteral("vps-key")}));

    CancelToken cancelled;
    cancelled.cancel();
    EXPECT_EQ(lookUpPromptHosts(QStringLiteral("/usr/bin/ssh"), words, {30, cancelled, {}}), QStringList());
    EXPECT_EQ(lookUpPromptHosts(QStringLiteral("/usr/bin/ssh"), words, {0, CancelToken(), {}}), QStringList());
    // A configuration ssh refuses tells nothing.
    EXPECT_EQ(lookUpPromptHosts(QStringLiteral("/usr/bin/ssh"),
                                {QStringLiteral("-F"), path(QStringLiteral("missing")), QStringLiteral("--"),
                                 QStringLiteral("root@myvps"), QStringLiteral("true")},
                                {30, CancelToken(), {}}),
              QStringList());
}

} // namespace
