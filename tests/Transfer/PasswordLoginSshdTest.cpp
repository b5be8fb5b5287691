// The password login against a real OpenSSH sshd: one that offers only "password", and one
// that also offers keyboard-interactive through PAM (which never says "permission denied",
// it asks again); and through a real jump sshd whose pre-login banner imitates the
// destination's password prompt.
#include "Transfer/PasswordLogin.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace PasswordLogin;

namespace {

const QString rightPassword = QStringLiteral("Right-Pa55 word!");

struct Fixture {
    const char* name;
    SshdServer::Options options;
};

class PasswordLoginSshdTest : public ::testing::TestWithParam<Fixture> {
protected:
    // ssh as runScript runs it, kept away from the invoking user's ~/.ssh: the first value of
    // an option wins, so these come before runScript's own.
    QString wrapper()
    {
        const QString file = dir_.filePath(QStringLiteral("ssh"));
        QFile out(file);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QStringLiteral("#!/bin/sh\nexec /usr/bin/ssh -F /dev/null -o 'UserKnownHostsFile=\"%1\"' "
                                 "\"$@\"\n")
                      .arg(dir_.filePath(QStringLiteral("known_hosts")))
                      .toUtf8());
        out.close();
        out.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return file;
    }

    Result login(const SshdServer& sshd, const QString& password, const QByteArray& script)
    {
        QString typed = password;
        const ServerAddress address{std::nullopt, sshd.host(), sshd.port()};
        return runScript(Target::of(address, sshd.user(), std::nullopt), Secret(std::move(typed)), script,
                         {60, CancelToken(), defaultLog}, TestEnv::layout().knownHosts(), wrapper());
    }

    QTemporaryDir dir_;
};

TEST_P(PasswordLoginSshdTest, RightPasswordRunsTheScript)
{
    SshdServer sshd(GetParam().options);
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.setPassword(rightPassword));

    TestEnv::markLog();
    const Result result = login(sshd, rightPassword, QByteArray("echo \"script ran as $(id -un)\"\n"));
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString() << "\n" << sshd.log().toStdString();
    EXPECT_TRUE(result.output().contains(QStringLiteral("YENDAR_READY")));
    EXPECT_TRUE(result.output().contains(QStringLiteral("script ran as ") + sshd.user()))
        << result.output().toStdString();
    const QString log = TestEnv::logSinceMark();
    EXPECT_TRUE(log.contains(QStringLiteral("密码登录：远程脚本已跑完（退出码 0）"))) << log.toStdString();
    EXPECT_FALSE(log.contains(rightPassword));
    EXPECT_FALSE(result.output().contains(rightPassword));
}

TEST_P(PasswordLoginSshdTest, WrongPasswordIsToldAtOnce)
{
    SshdServer sshd(GetParam().options);
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.setPassword(rightPassword));

    // A 60 s deadline: waiting for ssh to give up would end as a time-out instead.
    const Result result = login(sshd, QStringLiteral("wrong"), QByteArray("touch ~/ran\n"));
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.failure(), Failure::wrongPassword()) << result.failure().description().toStdString();
    EXPECT_EQ(result.failure().description(), QStringLiteral("密码不对"));
    EXPECT_FALSE(QFile::exists(sshd.home() + QStringLiteral("/ran")));
}

TEST_P(PasswordLoginSshdTest, AMegabyteReachesTheRemoteBashUnchanged)
{
    SshdServer sshd(GetParam().options);
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.setPassword(rightPassword));

    // bash reads a piped script a byte at a time, so the command on the first line reads the
    // rest of the script itself: the far side hashes exactly what followed.
    // (ssh reads a terminal slowly, a few hundred KB/s on a busy machine; the stand-in tests
    // carry the many-megabyte cases.)
    QByteArray data(1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(data.data()), data.size() / 4);
    const Result result = login(sshd, rightPassword, QByteArray("exec sha256sum\n") + data);
    ASSERT_TRUE(result.ok()) << result.failure().description().toStdString();
    const QString expected =
        QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
    EXPECT_TRUE(result.output().contains(expected + QStringLiteral("  -"))) << result.output().toStdString();
}

// The jump host is reached with its own key; its banner is the destination's prompt word for
// word, once left waiting without a line feed and once finished with the line feed far behind
// it (a later read). Whatever the jump prints, the password goes to the destination's own
// prompt and nowhere else: one try, accepted, every run.
TEST(PasswordLoginJumpSshdTest, AJumpHostNeverGetsTheDestinationPassword)
{
    SshdServer destination(SshdServer::Options{true, false, {}});
    SSHD_START_OR_SKIP(destination);
    ASSERT_TRUE(destination.setPassword(rightPassword));
    const QByteArray prompt = (destination.user() + QStringLiteral("@127.0.0.1's password: ")).toUtf8();

    struct Case {
        const char* name;
        QByteArray banner;
        int runs;
    };
    const Case cases[] = {
        {"plain jump", {}, 3},
        {"banner left waiting like the prompt", prompt, 15},
        {"banner finished in a later read", prompt + QByteArray(20000, ' ') + "\n", 15},
    };
    int logins = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SshdServer jump(SshdServer::Options{false, false, c.banner});
        SSHD_START_OR_SKIP(jump);
        ASSERT_TRUE(jump.authorizeOwnKey());

        // Every ssh here, the jump's included, reads no configuration of the invoking user and
        // knows the jump's host key; the jump is reached with its own key. The file goes to the
        // jump's ssh with "-F", whoever starts it.
        QTemporaryDir dir;
        const QString knownHosts = dir.filePath(QStringLiteral("known_hosts"));
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString program = dir.filePath(QStringLiteral("ssh"));
        const auto write = [](const QString& path, const QString& text) {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text.toUtf8());
            file.close();
            file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        };
        write(knownHosts, jump.knownHostsLine() + QLatin1Char('\n'));
        write(config, QStringLiteral("IdentityFile \"%1\"\nIdentitiesOnly yes\nIdentityAgent none\n"
                                     "UserKnownHostsFile \"%2\"\n")
                          .arg(jump.ownKeyFile(), knownHosts));
        write(program, QStringLiteral("#!/bin/sh\nexec /usr/bin/ssh -F '%1' -o 'UserKnownHostsFile=\"%2\"' \"$@\"\n")
                           .arg(config, knownHosts));

        const ServerAddress address{std::nullopt, destination.host(), destination.port()};
        const QString via = QStringLiteral("%1@127.0.0.1:%2").arg(jump.user()).arg(jump.port());
        for (int run = 0; run < c.runs; ++run) {
            SCOPED_TRACE(run);
            TestEnv::markLog();
            QString typed = rightPassword;
            const Result result = runScript(Target::of(address, destination.user(), via), Secret(std::move(typed)),
                                            QByteArray("echo \"script ran as $(id -un)\"\n"),
                                            {60, CancelToken(), defaultLog}, TestEnv::layout().knownHosts(),
                                            program);
            ASSERT_TRUE(result.ok()) << result.failure().description().toStdString() << "\n"
                                     << jump.log().toStdString();
            ++logins;
            EXPECT_TRUE(result.output().contains(QStringLiteral("script ran as ") + destination.user()))
                << result.output().toStdString();
            EXPECT_FALSE(result.output().contains(QStringLiteral("password"))) << result.output().toStdString();
            EXPECT_FALSE(TestEnv::logSinceMark().contains(rightPassword));
        }
        EXPECT_EQ(jump.log().count(QStringLiteral("Accepted publickey")), c.runs) << jump.log().toStdString();
    }
    const QString log = destination.log();
    EXPECT_EQ(log.count(QStringLiteral("Accepted password")), logins) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("Failed password"))) << log.toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Servers, PasswordLoginSshdTest,
    ::testing::Values(Fixture{"PasswordOnly", SshdServer::Options{true, false, {}}},
                      Fixture{"PasswordAndKeyboardInteractive", SshdServer::Options{true, true, {}}}),
    [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

} // namespace
