// The generated configuration as the real ssh client and a real sshd read it.
#include "Transfer/SSHConfig.h"

#include "Storage/Paths.h"
#include "Transfer/SSHKey.h"
#include "Transfer/ChildProcess.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

TEST(SSHConfigSshd, ReceiverCommandsReachTheServerOverOneSharedConnection)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);

    QTemporaryDir dir;
    const QString data = dir.filePath(QStringLiteral("Yendar Data")); // blanks in every path
    const DataLayout layout(data, false, TestEnv::layout().controlDirectory());
    ASSERT_TRUE(Paths::ensure(data));
    const SSHKey::EnsureResult key = SSHKey::ensure(data + QStringLiteral("/id_ed25519"), QStringLiteral("yendar@test"));
    ASSERT_TRUE(key.ok()) << key.error.toStdString();
    ASSERT_TRUE(sshd.writeAuthorizedKeys((key.publicLine + QLatin1Char('\n')).toUtf8()));
    QFile knownHosts(data + QStringLiteral("/known_hosts"));
    ASSERT_TRUE(knownHosts.open(QIODevice::WriteOnly));
    knownHosts.write((sshd.knownHostsLine() + QLatin1Char('\n')).toUtf8());
    knownHosts.close();

    Server server;
    server.host = sshd.host();
    server.port = sshd.port();
    server.user = sshd.user();
    Server hostile = server;
    hostile.id = QUuid::createUuid();
    hostile.host = QStringLiteral("127.0.0.1\n  ProxyCommand touch ") + dir.filePath(QStringLiteral("owned"));
    const QString config = layout.sshConfig();
    ASSERT_FALSE(SSHConfig::write({hostile, server}, layout));

    const ChildProcess ssh = ChildProcess::ssh();
    // The background master that ssh forks (it stays ten minutes) keeps no pipe of ours open:
    // else the run would end at its deadline, a minute, timed out.
    const CommandResult who = ssh.run(SSHConfig::arguments(server, {QStringLiteral("id"), QStringLiteral("-un")}, config),
                                      std::nullopt, TestEnv::neverMs / 1000);
    ASSERT_EQ(who.status, 0) << who.stdErr.toStdString() << sshd.log().toStdString();
    EXPECT_FALSE(who.timedOut);
    EXPECT_EQ(who.stdOut, sshd.user() + QLatin1Char('\n'));

    const CommandResult hostileRun = ssh.run(SSHConfig::arguments(hostile, {QStringLiteral("true")}, config), std::nullopt, 20);
    EXPECT_NE(hostileRun.status, 0);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("owned"))));

    if (!Paths::controlPathPrefix(layout).has_value())
        GTEST_SKIP() << "control folder not private here: no shared connection to test";
    const QStringList check{QStringLiteral("-F"), config, QStringLiteral("-O"), QStringLiteral("check"), QStringLiteral("--"),
                            SSHConfig::hostAlias(server)};
    EXPECT_EQ(ssh.run(check, std::nullopt, 10).status, 0) << "no shared connection after the first command";
    const CommandResult again = ssh.run(SSHConfig::arguments(server, {QStringLiteral("echo"), QStringLiteral("again")}, config),
                                        QByteArray(), 20);
    EXPECT_EQ(again.stdOut, QStringLiteral("again\n"));

    const CommandResult closed = SSHConfig::closeSharedConnection(server, config, ssh);
    EXPECT_EQ(closed.status, 0) << closed.stdErr.toStdString();
    EXPECT_NE(ssh.run(check, std::nullopt, 10).status, 0) << "the shared connection is still up";

    // A removed server: its block is gone from the file before the close runs, which finds the
    // socket from the record alone and leaves nothing behind.
    ASSERT_EQ(ssh.run(SSHConfig::arguments(server, {QStringLiteral("true")}, config), QByteArray(), 20).status, 0);
    ASSERT_EQ(ssh.run(check, std::nullopt, 10).status, 0);
    ASSERT_FALSE(SSHConfig::write({hostile}, layout));
    const QStringList before = QDir(data).entryList(QDir::Files);
    const std::optional<CommandResult> closedAsRecorded = SSHConfig::closeSharedConnectionOf(server, layout, ssh);
    ASSERT_TRUE(closedAsRecorded.has_value());
    EXPECT_EQ(closedAsRecorded->status, 0) << closedAsRecorded->stdErr.toStdString();
    EXPECT_EQ(QDir(data).entryList(QDir::Files), before);
    ASSERT_FALSE(SSHConfig::write({server}, layout));
    EXPECT_NE(ssh.run(check, std::nullopt, 10).status, 0) << "the shared connection is still up";

    // Nothing to close for a record without a block.
    Server nameless = server;
    nameless.user.reset();
    EXPECT_FALSE(SSHConfig::closeSharedConnectionOf(nameless, layout, ssh).has_value());
}
