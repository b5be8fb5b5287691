// The password login against a real OpenSSH sshd: one that offers only "password", and one
// that also offers keyboard-interactive through PAM (which never says "permission denied",
// it asks again).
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
        return runScript(address, sshd.user(), Secret(std::move(typed)), script, 60, std::nullopt,
                         CancelToken(), defaultLog, wrapper());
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

INSTANTIATE_TEST_SUITE_P(
    Servers, PasswordLoginSshdTest,
    ::testing::Values(Fixture{"PasswordOnly", SshdServer::Options{true, false}},
                      Fixture{"PasswordAndKeyboardInteractive", SshdServer::Options{true, true}}),
    [](const ::testing::TestParamInfo<Fixture>& info) { return std::string(info.param.name); });

} // namespace
