// The connect flow end to end against a real OpenSSH sshd on 127.0.0.1: the user's own access
// (a client configuration of the test's own standing in for ~/.ssh/config), the program key,
// the real install script and receiver, and the password login on a pseudo-terminal.
#include "Servers/ConnectFlow.h"
#include "Servers/EmbeddedScripts.h"
#include "Storage/Paths.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHKey.h"
#include "Transfer/ChildProcess.h"
#include "fixtures/QtPrinters.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"
#include "Servers/ConnectFlowSshdKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>

using namespace ConnectFlow;

using namespace ConnectFlowSshdKit;

namespace {

// The shipped scripts in a folder of their own, with install.sh writing `keyLine` in place of
// the restricted key line; a connect's context names the folder to send them instead.
struct ShippedScriptsWith {
    QTemporaryDir folder;
    bool ok = false;

    explicit ShippedScriptsWith(const QString& keyLine)
    {
        for (const char* name : {"yendar-receiver", "uninstall.sh", "rules.sh"}) {
            if (!writeFile(folder.filePath(q(name)), EmbeddedScripts::load(q(name)).value_or(QString()).toUtf8()))
                return;
        }
        QString install = EmbeddedScripts::load(q("install.sh")).value_or(QString());
        const QString restricted = q("LINE=\"restrict,command=\\\"$RECEIVER $BASE\\\" $PUBKEY\"");
        if (!install.contains(restricted))
            return;
        install.replace(restricted, keyLine);
        ok = writeFile(folder.filePath(q("install.sh")), install.toUtf8());
    }
};

} // namespace

TEST(ConnectFlowSshdTest, KeyPathConnectThenRecheck)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    ConnectSshd world(sshd);
    world.writeClientConfig(true);

    Server server = world.server();
    Trail first;
    QElapsedTimer clock;
    clock.start();
    const Outcome o = world.connect(server, std::nullopt, {}, first);
    RecordProperty("connectMs", int(clock.elapsed()));
    ASSERT_TRUE(o.ok) << o.message.toStdString() << "\n" << first.text().toStdString() << sshd.log().toStdString();
    EXPECT_EQ(o.message, q("已连接"));
    EXPECT_EQ(first.stages, (Stages{Stage::probing, Stage::installing, Stage::checking}));
    EXPECT_EQ(o.update.user, sshd.user());
    EXPECT_EQ(o.update.remoteDirAbsolute, sshd.home() + q("/yendar"));
    EXPECT_EQ(o.update.keyInstalled, true);
    EXPECT_EQ(o.update.receiverVersion, 1);
    const QByteArray keys = sshd.authorizedKeys();
    EXPECT_EQ(linesWith(keys, programKeyBlob()), 1) << keys.constData();
    EXPECT_EQ(linesWith(keys, "restrict,command="), 1) << keys.constData();
    EXPECT_TRUE(first.log.contains(q("日常通道自检通过：") + SSHConfig::hostAlias(server) + q(" → ") + sshd.home()
                                   + q("/yendar")));

    // The program's own known-hosts file: private, and holding the server's key now.
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(TestEnv::dataDirectory() + q("/known_hosts")).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    // Our ssh configuration carries an upload.
    server = o.update.appliedTo(server);
    const QString name = q("20261217-101010-1.png");
    const auto put = ReceiverClient(TestEnv::layout().sshConfig()).put(server, name, png, 30);
    EXPECT_FALSE(put) << put->message.toStdString();
    EXPECT_EQ(readFile(sshd.home() + q("/yendar/shots/") + name), png);

    // A re-check with the stored user installs nothing and does not probe.
    Trail second;
    const Outcome again = world.connect(server, server.user, {}, second);
    EXPECT_TRUE(again.ok) << again.message.toStdString() << "\n" << second.text().toStdString();
    EXPECT_EQ(second.stages, Stages{Stage::checking});
    EXPECT_FALSE(again.update.keyInstalled.has_value());
    EXPECT_EQ(sshd.authorizedKeys(), keys);
    EXPECT_FALSE(second.text().contains(q("安装通道")));

    // The upload left a shared connection up, still logged in with the key.
    const bool shared = Paths::controlPathPrefix(TestEnv::layout()).has_value();
    RecordProperty("sharedConnection", shared ? 1 : 0);
    if (shared) {
        const CommandResult check = ChildProcess::ssh().run(
            {q("-F"), TestEnv::layout().sshConfig(), q("-O"), q("check"), SSHConfig::hostAlias(server)},
            std::nullopt, 10);
        EXPECT_EQ(check.status, 0) << check.stdErr.toStdString();
    }
    // The key revoked behind our back: the re-check's ping does not ride on that connection,
    // so it sees the refusal, finds the login again and reinstalls.
    ASSERT_TRUE(sshd.authorizeOwnKey());
    Trail third;
    const Outcome reinstalled = world.connect(server, server.user, {}, third);
    EXPECT_TRUE(reinstalled.ok) << reinstalled.message.toStdString() << "\n" << third.text().toStdString();
    EXPECT_EQ(third.stages, (Stages{Stage::checking, Stage::probing, Stage::installing, Stage::checking}));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);
    if (shared)
        ReceiverClient(TestEnv::layout().sshConfig()).closeSharedConnection(server);
}

TEST(ConnectFlowSshdTest, NetworkFailuresAreTold)
{
    SshdServer sshd; // never started: only its helpers are used
    ConnectSshd world(sshd);
    world.writeClientConfig(false);
    int closedPort = 0;
    {
        QTcpServer probePort;
        ASSERT_TRUE(probePort.listen(QHostAddress::LocalHost, 0));
        closedPort = probePort.serverPort();
    }
    Server closed = world.server();
    closed.port = closedPort;
    Server unknown = world.server();
    unknown.host = q("no-such-host.invalid");
    unknown.port = 22;

    struct Case {
        Server server;
        const char* message;
    };
    const Case cases[] = {
        {closed, "连不上服务器：端口拒绝连接（sshd 没开或端口不对）"},
        {unknown, "连不上服务器：找不到这个主机名"},
    };
    for (const Case& c : cases) {
        Trail trail;
        const Outcome o = world.connect(c.server, std::nullopt, {}, trail);
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.message.startsWith(q(c.message))) << o.message.toStdString();
        EXPECT_FALSE(o.needsCredentials);
        EXPECT_EQ(o.stage, Stage::probing);
        EXPECT_EQ(trail.stages, Stages{Stage::probing});
        ASSERT_TRUE(o.update.lastProbe.has_value());
        EXPECT_EQ(o.update.lastProbe->error, o.message);
    }
}

// Both kinds of password servers: a wrong password is told within seconds and asks again; the
// right one installs; the re-check then needs no password and no own key.
class PasswordConnectSshdTest : public ::testing::TestWithParam<bool> {};

TEST_P(PasswordConnectSshdTest, WrongThenRightPasswordThenRecheck)
{
    SshdServer::Options options;
    options.password = true;
    options.keyboardInteractive = GetParam();
    SshdServer sshd(options);
    SSHD_START_OR_SKIP(sshd);
    const QString password = q("Pw-") + QString::number(::getpid()) + q("-löwe");
    ASSERT_TRUE(sshd.setPassword(password));
    ConnectSshd world(sshd);
    world.writeClientConfig(false); // the own key is not authorized: this server takes passwords
    TestEnv::markLog();

    const Server server = world.server();
    Trail wrong;
    QElapsedTimer clock;
    clock.start();
    const Outcome refused = world.connect(server, sshd.user(), q("not-") + password, wrong);
    const qint64 wrongMs = clock.elapsed();
    RecordProperty("wrongPasswordMs", int(wrongMs));
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, q("密码不对")) << wrong.text().toStdString();
    EXPECT_TRUE(refused.needsCredentials);
    EXPECT_EQ(refused.stage, Stage::installing);

    Trail right;
    clock.restart();
    const Outcome o = world.connect(server, sshd.user(), password, right);
    RecordProperty("passwordConnectMs", int(clock.elapsed()));
    ASSERT_TRUE(o.ok) << o.message.toStdString() << "\n" << right.text().toStdString();
    EXPECT_EQ(right.stages, (Stages{Stage::installing, Stage::checking}));
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 1);
    EXPECT_TRUE(right.text().contains(q("安装通道（密码）：")));

    const Server stored = o.update.appliedTo(server);
    Trail recheck;
    const Outcome again = world.connect(stored, stored.user, {}, recheck);
    EXPECT_TRUE(again.ok) << again.message.toStdString() << "\n" << recheck.text().toStdString();
    EXPECT_EQ(recheck.stages, Stages{Stage::checking});

    // The password is nowhere: log lines, the program's log, the stored record, the outcomes.
    QString everything = wrong.text() + right.text() + recheck.text() + TestEnv::logSinceMark();
    for (const Outcome* outcome : {&refused, &o, &again}) {
        everything += outcome->message;
        everything += QString::fromUtf8(QJsonDocument(outcome->update.appliedTo(server).toJson()).toJson());
    }
    everything += QString::fromUtf8(readFile(TestEnv::dataDirectory() + q("/ssh_config")));
    EXPECT_FALSE(everything.contains(password));
    EXPECT_FALSE(everything.contains(q("Pw-")));
}

INSTANTIATE_TEST_SUITE_P(Kinds, PasswordConnectSshdTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? std::string("KeyboardInteractive") : std::string("PasswordOnly");
                         });

// An install that leaves the program key able to open a shell: the flow must notice, say so and
// take the line off again over the user's own access.
TEST(ConnectFlowSshdTest, UnrestrictedKeyIsCaughtAndRemoved)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    ConnectSshd world(sshd);
    world.writeClientConfig(true);

    // The shipped scripts, but install.sh writes a line without "restrict" whose command hands
    // anything but ping to a shell.
    const ShippedScriptsWith scripts(q("printf '%s\\n' '#!/bin/bash' 'if [ \"$SSH_ORIGINAL_COMMAND\" = ping ]; then exec \"$0.real\" \"$@\"; fi' "
                      "'exec bash -c \"$SSH_ORIGINAL_COMMAND\"' >\"$BASE/leaky\"; chmod 700 \"$BASE/leaky\"; "
                      "printf '%s\\n' '#!/bin/bash' \"exec \\\"$RECEIVER\\\" \\\"$BASE\\\"\" >\"$BASE/leaky.real\"; "
                      "chmod 700 \"$BASE/leaky.real\"\n"
                      "LINE=\"command=\\\"$BASE/leaky\\\" $PUBKEY\""));
    ASSERT_TRUE(scripts.ok);
    world.scriptsFolder = scripts.folder.path();

    Trail trail;
    const Outcome o = world.connect(world.server(), std::nullopt, {}, trail);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, q("受限钥匙没有生效（服务器允许了 shell），已停止使用")) << trail.text().toStdString();
    EXPECT_EQ(o.stage, Stage::checking);
    EXPECT_EQ(o.update.keyInstalled, false);
    EXPECT_FALSE(o.unrestrictedKeyLeft);
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0) << sshd.authorizedKeys().constData();
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), sshd.ownPublicLine().section(u' ', 1, 1).toUtf8()), 1);
}

// On a shared server another account makes the absolute remote directory first (here in /tmp)
// and leaves it open to all. Had the install used it, that account could put its own program
// in the receiver's place, and sshd would run it as us on the next upload.
TEST(ConnectFlowSshdTest, BaseFolderAnotherAccountMadeFirstIsRefused)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    // The other account, reached over its own sshd.
    SshdServer other;
    SSHD_START_OR_SKIP(other);
    ASSERT_TRUE(other.authorizeOwnKey());
    ConnectSshd world(sshd);
    world.writeClientConfig(true);

    const QString base = q("/tmp/yendar-shared-%1-%2").arg(::getpid()).arg(other.port());
    QDir(base).removeRecursively();
    struct Cleanup {
        QString path;
        ~Cleanup() { QDir(path).removeRecursively(); }
    } cleanup{base};
    SshdServer::Result made = other.ssh(q("mkdir -m 0777 ") + base);
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();

    Server server = world.server();
    server.remoteDir = base;
    Trail trail;
    const Outcome o = world.connect(server, std::nullopt, {}, trail);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message.toStdString(), (q("服务器端安装失败：远程目录别的账号能改动：") + base).toStdString())
        << trail.text().toStdString();
    EXPECT_NE(o.update.keyInstalled, true);
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0) << sshd.authorizedKeys().constData();
    EXPECT_FALSE(QFileInfo::exists(base + q("/yendar-receiver")));

    // What the other account would do next: its own program in the receiver's place, run by
    // the next request with the program key.
    const QString ranAs = base + q("/ran-as");
    made = other.ssh(q("rm -f %1/yendar-receiver && printf '%s\\n' '#!/bin/bash' 'id -un >%2' 'echo ok 1 %1/shots 0 0' "
                       ">%1/yendar-receiver && chmod 755 %1/yendar-receiver")
                         .arg(base, ranAs));
    ASSERT_EQ(made.exitCode, 0) << made.err.constData();
    server = o.update.appliedTo(server);
    const auto ping = ReceiverClient(TestEnv::layout().sshConfig()).ping(server, 20);
    EXPECT_FALSE(ping.ok());
    EXPECT_FALSE(QFileInfo::exists(ranAs)) << "ran as " << readFile(ranAs).constData();
    ReceiverClient(TestEnv::layout().sshConfig()).closeSharedConnection(server);
}

// Our line without "restrict,command=…": the ping then runs in a login shell, which answers
// anything but a receiver reply. The restriction test must still run and the line go, both on
// a re-check (the line was changed on the server since) and on a fresh install that wrote it so.
TEST(ConnectFlowSshdTest, LineWithoutItsRestrictionIsCaughtWhenThePingFails)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    ConnectSshd world(sshd);
    world.writeClientConfig(true);
    const QByteArray ownBlob = sshd.ownPublicLine().section(u' ', 1, 1).toUtf8();
    const QString caught = q("受限钥匙没有生效（服务器允许了 shell），已停止使用");

    // Re-check: installed as shipped, then the line loses its options on the server.
    Trail first;
    const Outcome installed = world.connect(world.server(), std::nullopt, {}, first);
    ASSERT_TRUE(installed.ok) << installed.message.toStdString() << "\n" << first.text().toStdString();
    const Server server = installed.update.appliedTo(world.server());
    QByteArray keys;
    for (const QByteArray& line : sshd.authorizedKeys().split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype at = line.indexOf("ssh-ed25519 ");
        keys += (line.contains(programKeyBlob()) ? line.mid(at) : line) + '\n';
    }
    ASSERT_FALSE(keys.contains("restrict"));
    ASSERT_TRUE(sshd.writeAuthorizedKeys(keys));

    Trail recheck;
    const Outcome o = world.connect(server, server.user, {}, recheck);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, caught) << recheck.text().toStdString();
    EXPECT_EQ(o.stage, Stage::checking);
    EXPECT_EQ(recheck.stages, Stages{Stage::checking});
    EXPECT_EQ(o.update.keyInstalled, false);
    EXPECT_FALSE(o.unrestrictedKeyLeft);
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0) << sshd.authorizedKeys().constData();
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), ownBlob), 1);

    // Fresh install: install.sh writes the bare key.
    const ShippedScriptsWith scripts(q("LINE=\"$PUBKEY\""));
    ASSERT_TRUE(scripts.ok);
    world.scriptsFolder = scripts.folder.path();

    Trail fresh;
    const Outcome f = world.connect(world.server(), std::nullopt, {}, fresh);
    EXPECT_FALSE(f.ok);
    EXPECT_EQ(f.message, caught) << fresh.text().toStdString();
    EXPECT_EQ(fresh.stages, (Stages{Stage::probing, Stage::installing, Stage::checking}));
    EXPECT_EQ(f.update.keyInstalled, false);
    EXPECT_FALSE(f.unrestrictedKeyLeft);
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), programKeyBlob()), 0) << sshd.authorizedKeys().constData();
    EXPECT_EQ(linesWith(sshd.authorizedKeys(), ownBlob), 1);
}
