// The sshd fixture itself: what later server tests rely on.
#include "fixtures/SshdServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <pwd.h>
#include <sys/stat.h>

namespace {

// An askpass program that answers every prompt with the password and records the prompt.
QString writeAskpass(const QTemporaryDir& dir, const QString& password)
{
    const QString path = dir.filePath(QStringLiteral("askpass"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    // ssh passes the prompt as the first argument and reads the password from the program's
    // output. The prompts collect in a file beside the script, named after it. The password lands
    // between single quotes, so it must not contain one.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"$0.prompts\"\nprintf '%s\\n' '");
    file.write(password.toUtf8());
    file.write("'\n");
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

SshdServer::Result passwordLogin(const SshdServer& sshd, const QString& askpass, const QString& command)
{
    // These come before the fixture's own arguments because ssh keeps the first value it gets for
    // an option. BatchMode=no permits prompting, no key can log in instead, and a wrong password
    // ends the attempt after one prompt.
    QStringList arguments{QStringLiteral("-o"), QStringLiteral("BatchMode=no"), QStringLiteral("-o"),
                          QStringLiteral("PubkeyAuthentication=no"), QStringLiteral("-o"),
                          QStringLiteral("NumberOfPasswordPrompts=1")};
    arguments += sshd.sshArguments();
    arguments += command;
    // "force" makes ssh use the askpass program even when a terminal is present. Older OpenSSH
    // releases ignore that variable and want DISPLAY to be set.
    return SshdServer::run(QStringLiteral("/usr/bin/ssh"), arguments, {}, 20000,
                           {QStringLiteral("SSH_ASKPASS=") + askpass, QStringLiteral("SSH_ASKPASS_REQUIRE=force"),
                            QStringLiteral("DISPLAY=:0")});
}

} // namespace

TEST(SshdFixture, OwnKeyLogsInAsTheTestAccount)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    std::printf("sshd fixture start-up: %lld ms\n", static_cast<long long>(sshd.startMilliseconds()));
    RecordProperty("startMilliseconds", int(sshd.startMilliseconds()));

    EXPECT_GT(sshd.port(), 1024);
    // The form [address]:port is how known_hosts writes a host on a port other than 22.
    EXPECT_TRUE(sshd.knownHostsLine().startsWith(QStringLiteral("[127.0.0.1]:%1 ssh-ed25519 ").arg(sshd.port())));
    EXPECT_TRUE(sshd.home().startsWith(sshd.directory()));

    // Not authorized yet: the own key is refused.
    SshdServer::Result refused = sshd.ssh(QStringLiteral("true"));
    // ssh reports its own errors as 255; had the login worked, "true" would have given 0.
    EXPECT_EQ(refused.exitCode, 255);
    EXPECT_TRUE(refused.err.contains("Permission denied")) << refused.err.constData();

    ASSERT_TRUE(sshd.authorizeOwnKey());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(sshd.authorizedKeysFile()).constData(), &st), 0);
    // Under StrictModes sshd ignores a key file that others may write to, so owner and mode are
    // part of what makes the login below work. The mask strips the file type bits from the mode.
    EXPECT_EQ(st.st_uid, sshd.uid());
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The 300000 bytes exceed a default Linux pipe buffer, so the input cannot pass in one write.
    // Counting them from the remote file shows that none were lost and that the end of input
    // arrived.
    const SshdServer::Result who = sshd.ssh(QStringLiteral("id -un; echo \"$HOME\"; cat > in.bin; wc -c < in.bin"),
                                            QByteArray(300000, 'x'));
    ASSERT_EQ(who.exitCode, 0) << who.err.constData() << sshd.log().toStdString();
    EXPECT_EQ(QString::fromUtf8(who.out),
              sshd.user() + QLatin1Char('\n') + sshd.home() + QStringLiteral("\n300000\n"));
}

TEST(SshdFixture, TwoServersHaveTheirOwnPortsAccountsAndHostKeys)
{
    // Both servers run at the same time, so a shared port or account would show.
    SshdServer first;
    SshdServer second;
    SSHD_START_OR_SKIP(first);
    SSHD_START_OR_SKIP(second);
    EXPECT_NE(first.port(), second.port());
    EXPECT_NE(first.user(), second.user());
    EXPECT_NE(first.hostKeyLine(), second.hostKeyLine());
    // With the key authorized, the failure below can only be put down to the host key.
    ASSERT_TRUE(second.authorizeOwnKey());

    // The second server checked against the first one's known_hosts: a changed host key.
    QStringList extra{QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + first.knownHostsFile()};
    QFile hosts(first.knownHostsFile());
    ASSERT_TRUE(hosts.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // Pairs the second server's address with the first one's key. The port must match, or ssh
    // would call the host unknown instead of changed.
    hosts.write(QStringLiteral("[127.0.0.1]:%1 %2\n").arg(second.port()).arg(first.hostKeyLine()).toUtf8());
    hosts.close();
    const SshdServer::Result changed = second.ssh(QStringLiteral("true"), {}, {}, extra);
    EXPECT_EQ(changed.exitCode, 255);
    EXPECT_TRUE(changed.err.contains("REMOTE HOST IDENTIFICATION HAS CHANGED")) << changed.err.constData();
    EXPECT_TRUE(changed.err.contains("Host key verification failed.")) << changed.err.constData();
}

TEST(SshdFixture, StopRemovesTheAccountAndTheDaemon)
{
    // Kept outside the block, since the checks come after the server object has been destroyed at
    // its closing brace.
    QString user;
    pid_t pid = -1;
    {
        SshdServer sshd;
        SSHD_START_OR_SKIP(sshd);
        ASSERT_TRUE(sshd.authorizeOwnKey());
        // A session that leaves a background job behind must not keep the account alive.
        const SshdServer::Result job = sshd.ssh(QStringLiteral("nohup sleep 60 >/dev/null 2>&1 & echo started"));
        // The job's output is redirected, so the session can end without waiting for it.
        EXPECT_EQ(job.exitCode, 0) << job.err.constData();
        user = sshd.user();
        pid = sshd.pid();
        ASSERT_NE(::getpwnam(user.toLocal8Bit().constData()), nullptr);
    }
    EXPECT_EQ(::getpwnam(user.toLocal8Bit().constData()), nullptr);
    // Signal 0 delivers nothing and only asks whether the process exists.
    EXPECT_NE(::kill(pid, 0), 0);
}

// Right password logs in, the prompt names the account, a wrong one is refused.
void checkPasswordLogin(SshdServer::Options options, const char* promptPart)
{
    // A skip or a failed ASSERT in here leaves only this helper, not the calling test, so callers
    // should do nothing after the call that relies on it.
    SshdServer sshd(options);
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.setPassword(QStringLiteral("Corr3ct horse")));
    QTemporaryDir dir;
    const QString right = writeAskpass(dir, QStringLiteral("Corr3ct horse"));
    const SshdServer::Result ok = passwordLogin(sshd, right, QStringLiteral("id -un"));
    EXPECT_EQ(ok.exitCode, 0) << ok.err.constData() << sshd.log().toStdString();
    EXPECT_EQ(ok.out.trimmed(), sshd.user().toUtf8());
    QFile prompts(right + QStringLiteral(".prompts"));
    ASSERT_TRUE(prompts.open(QIODevice::ReadOnly));
    const QByteArray prompt = prompts.readAll();
    // The prompt's form tells which login method asked, something the successful login alone does
    // not show.
    EXPECT_TRUE(prompt.contains(promptPart)) << prompt.constData();
    EXPECT_TRUE(prompt.contains(sshd.user().toUtf8() + "@127.0.0.1")) << prompt.constData();

    // A second directory, because writeAskpass() uses a fixed file name and would overwrite the
    // first program.
    QTemporaryDir otherDir;
    const SshdServer::Result wrong =
        passwordLogin(sshd, writeAskpass(otherDir, QStringLiteral("wrong")), QStringLiteral("id -un"));
    EXPECT_EQ(wrong.exitCode, 255);
}

TEST(SshdFixture, PasswordLogin)
{
    checkPasswordLogin({true, false, {}}, "'s password:");
}

TEST(SshdFixture, PasswordAndKeyboardInteractiveLogin)
{
    checkPasswordLogin({true, true, {}}, ") Password:");
}
