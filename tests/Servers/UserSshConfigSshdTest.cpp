// A server typed as an alias of the user's ssh configuration that only ssh itself resolves (an
// Include, a Match, a jump host), and a runtime folder too long for ssh's sockets: the connect
// flow against real sshds on 127.0.0.1, and the upload that has to follow over the program's
// own configuration, as the uploader sends it.
#include "Servers/ConnectFlowSshdKit.h"

#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Transfer/ChildProcess.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHOptions.h"
#include "fixtures/QtPrinters.h"

#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace ConnectFlowSshdKit;

namespace {

// Connects the server as a first connect does, then again as a retry with what it learnt.
struct Connected {
    Outcome first;
    Outcome again;
    Trail firstTrail;
    Trail againTrail;
    Server server;
};

void connectTwice(ConnectSshd& world, Server server, Connected& out)
{
    out.first = world.connect(server, std::nullopt, {}, out.firstTrail);
    out.server = out.first.update.appliedTo(server);
    out.again = world.connect(out.server, out.server.user, {}, out.againTrail);
}

QString sshConfigText(const DataLayout& layout)
{
    return QString::fromUtf8(readFile(layout.sshConfig()));
}

// An upload as the uploader sends it: over the generated configuration, sharing the connection.
void expectUpload(const DataLayout& layout, const Server& server, const SshdServer& sshd, const QString& name)
{
    const auto put = ReceiverClient(layout.sshConfig()).put(server, name, png, 30);
    EXPECT_FALSE(put) << put->message.toStdString() << "\n" << sshConfigText(layout).toStdString();
    EXPECT_EQ(readFile(sshd.home() + q("/yendar/shots/") + name), png);
    ReceiverClient(layout.sshConfig()).closeSharedConnection(server);
}

Server typed(const char* host)
{
    Server server;
    server.host = q(host);
    server.name = server.host;
    return server;
}

} // namespace

// The probe and the install go through the user's own ssh, which reads every file; the program's
// configuration must reach the same HostName, Port and login name, or every check and upload
// fails ("Could not resolve hostname devbox") and each retry installs again.
TEST(UserSshConfigSshdTest, AnAliasOfAnIncludeOrAMatchConnectsAndCarriesUploads)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    QTemporaryDir included;
    const QString access = q("  HostName 127.0.0.1\n  Port ") + QString::number(sshd.port()) + q("\n  User ") + sshd.user()
        + u'\n' + ConnectSshd::ownAccess(sshd);
    ASSERT_TRUE(writeFile(included.filePath(q("devbox.conf")), (q("Host devbox\n") + access).toUtf8()));
    struct Case {
        const char* name;
        QString config;
    };
    const Case cases[] = {
        {"Include", q("Include ") + included.filePath(q("*.conf")) + u'\n'},
        {"Match", q("Match originalhost devbox\n") + access},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectSshd world(sshd);
        world.writeClientConfigText(c.config);
        Connected run;
        connectTwice(world, typed("devbox"), run);
        ASSERT_TRUE(run.first.ok) << run.first.message.toStdString() << "\n" << run.firstTrail.text().toStdString();
        EXPECT_EQ(run.first.update.user, sshd.user());
        EXPECT_EQ(run.firstTrail.stages, (Stages{Stage::probing, Stage::installing, Stage::checking}));
        const QString text = sshConfigText(world.layout);
        EXPECT_TRUE(text.contains(q("  HostName 127.0.0.1\n  Port ") + QString::number(sshd.port()) + q("\n  User ")
                                  + sshd.user() + u'\n'))
            << text.toStdString();

        // The retry only checks: nothing is installed again.
        const QByteArray keys = sshd.authorizedKeys();
        EXPECT_TRUE(run.again.ok) << run.again.message.toStdString() << "\n" << run.againTrail.text().toStdString();
        EXPECT_EQ(run.againTrail.stages, Stages{Stage::checking});
        EXPECT_EQ(sshd.authorizedKeys(), keys);
        EXPECT_EQ(linesWith(keys, programKeyBlob()), 1);

        expectUpload(world.layout, run.server, sshd, q("20261217-101010-1.png"));
    }
}

// The target lies behind a jump host of the user's configuration, itself an alias with its own
// key and known hosts: the program's uploads go through it as the user's ssh does.
TEST(UserSshConfigSshdTest, AnAliasBehindAJumpHostOfTheUsersConnectsAndCarriesUploads)
{
    SshdServer jump;
    SSHD_START_OR_SKIP(jump);
    ASSERT_TRUE(jump.authorizeOwnKey());
    SshdServer target;
    SSHD_START_OR_SKIP(target);
    ASSERT_TRUE(target.authorizeOwnKey());
    QTemporaryDir dir;
    const QString jumpKnownHosts = dir.filePath(q("jump_known_hosts"));
    ASSERT_TRUE(writeFile(jumpKnownHosts, (jump.knownHostsLine() + u'\n').toUtf8()));

    ConnectSshd world(target);
    world.writeClientConfigText(q("Host bastion\n  HostName 127.0.0.1\n  Port ") + QString::number(jump.port())
                                + q("\n  User ") + jump.user() + u'\n' + ConnectSshd::ownAccess(jump)
                                + q("  UserKnownHostsFile ") + jumpKnownHosts + q("\n"
                                "Host target\n  HostName 127.0.0.1\n  Port ") + QString::number(target.port())
                                + q("\n  User ") + target.user() + q("\n  ProxyJump bastion\n") + ConnectSshd::ownAccess(target));
    Connected run;
    connectTwice(world, typed("target"), run);
    ASSERT_TRUE(run.first.ok) << run.first.message.toStdString() << "\n" << run.firstTrail.text().toStdString()
                              << target.log().toStdString();
    EXPECT_EQ(run.first.update.user, target.user());
    const QString text = sshConfigText(world.layout);
    EXPECT_TRUE(text.contains(q("  Port ") + QString::number(target.port()) + u'\n')) << text.toStdString();
    EXPECT_TRUE(text.contains(q("  ProxyCommand ") + SSHOptions::shellWord(world.wrapper()))) << text.toStdString();
    EXPECT_TRUE(run.again.ok) << run.again.message.toStdString() << "\n" << run.againTrail.text().toStdString();
    EXPECT_EQ(run.againTrail.stages, Stages{Stage::checking});

    // The upload goes through the jump host: one more login there.
    const qsizetype jumpLogins = jump.log().count(q("Accepted publickey"));
    expectUpload(world.layout, run.server, target, q("20261217-101010-2.png"));
    EXPECT_EQ(jump.log().count(q("Accepted publickey")), jumpLogins + 1) << jump.log().toStdString();
}

// ssh binds a master's socket at "<control prefix>%C" and 17 characters more: under a runtime
// folder of 34 characters or more that is past a unix socket's 108 bytes, and every upload
// failed while the connect's own check passed. The sockets go to /tmp/yendar-<uid> then.
TEST(UserSshConfigSshdTest, ALongRuntimeFolderStillCarriesUploadsOverASharedConnection)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    QTemporaryDir dir(q("/tmp/yendar-runtime-XXXXXX"));
    ASSERT_TRUE(dir.isValid());
    const QString runtime = dir.filePath(q("run-user-1000-of-a-long-name"));
    ASSERT_GE(runtime.size(), 34);
    ASSERT_TRUE(QDir().mkpath(runtime));
    QProcessEnvironment environment;
    environment.insert(q("XDG_RUNTIME_DIR"), runtime);
    environment.insert(q("YENDAR_DATA"), dir.filePath(q("data")));
    ConnectSshd world(sshd);
    world.layout = DataLayout::fromEnvironment(environment, TestEnv::localSystem().homeDirectory);
    EXPECT_EQ(world.layout.controlDirectory(), q("/tmp/yendar-") + QString::number(::getuid()));
    ASSERT_TRUE(Paths::controlPathPrefix(world.layout).has_value());
    world.writeClientConfig(true);

    Server server = world.server();
    Trail trail;
    const Outcome o = world.connect(server, std::nullopt, {}, trail);
    ASSERT_TRUE(o.ok) << o.message.toStdString() << "\n" << trail.text().toStdString();
    server = o.update.appliedTo(server);
    const auto put = ReceiverClient(world.layout.sshConfig()).put(server, q("20261217-101010-3.png"), png, 30);
    EXPECT_FALSE(put) << put->message.toStdString();
    EXPECT_EQ(readFile(sshd.home() + q("/yendar/shots/20261217-101010-3.png")), png);
    // And it left the connection shared for the next one.
    const CommandResult check = ChildProcess::ssh().run(
        {q("-F"), world.layout.sshConfig(), q("-O"), q("check"), SSHConfig::hostAlias(server)}, std::nullopt, 10);
    EXPECT_EQ(check.status, 0) << check.stdErr.toStdString();
    ReceiverClient(world.layout.sshConfig()).closeSharedConnection(server);
}
