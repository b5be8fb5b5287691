// The probe and the install script against a real OpenSSH sshd on 127.0.0.1.
#include "Servers/Connector.h"
#include "Transfer/SSHConfigQuery.h"
#include "Servers/EmbeddedScripts.h"
#include "Servers/InstallScript.h"
#include "Transfer/SSHKey.h"
#include "Transfer/ChildProcess.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestEnv.h"

#include <QFile>
#include <QHostInfo>
#include <QTcpServer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Decodes as UTF-8, so the Chinese messages expected below compare equal to what the program
// reports.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// Answers ping the way the receiver does; every other command is refused.
const QString standInReceiver = q("#!/bin/bash\n"
                                  "case ${SSH_ORIGINAL_COMMAND:-} in\n"
                                  "ping) echo \"ok 1 $1 0 0\" ;;\n"
                                  "*) echo 'err bad-request'; exit 2 ;;\n"
                                  "esac\n");

QString receiverText()
{
    return EmbeddedScripts::load(q("yendar-receiver")).value_or(standInReceiver);
}

// A failed open marks the test as failed but returns only from this helper; the calling test runs
// on. An existing file is replaced, never appended to.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A file that can't be opened reads as empty, so a check for its contents fails in the ordinary
// way.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The probe as the program runs it, except that the test's client configuration stands in
// for the invoking user's ~/.ssh/config, which the tests never touch.
class ProbeSshdTest : public ::testing::Test {
protected:
    // userLine is either empty or a whole line ending in a newline, because the IdentityFile line
    // follows it directly inside the Host block. Turning off the agent and the global known-hosts
    // file keeps this machine's own keys and recorded hosts from changing the outcome.
    void writeClientConfig(const QString& userLine)
    {
        writeFile(config(), (q("Host 127.0.0.1\n") + userLine + q("  IdentityFile ") + sshd.ownKeyFile()
                             + q("\n  IdentityAgent none\n  GlobalKnownHostsFile /dev/null\n"))
                                .toUtf8());
    }

    // The two -F options must name the same file: the probe asks ssh for the configured login name
    // through userSsh and logs in through run. -F goes in front because the probe's arguments
    // contain "--", after which ssh reads no more options of its own. Progress lines collect in
    // `lines` for failure messages.
    Connector::Report probe(int port, std::optional<QString> knownUser = std::nullopt)
    {
        Connector::ProbeContext context;
        const QString cfg = config();
        context.run = [cfg](const QStringList& arguments, double timeout, const CancelToken& cancel) {
            return ChildProcess::ssh().run(QStringList{q("-F"), cfg} + arguments, std::nullopt, timeout, cancel);
        };
        context.userSsh = UserSsh{ChildProcess::ssh().executable(), cfg, [cfg](const QStringList& arguments, const CancelToken& cancel) {
                                      return SSHConfigQuery::ask(ChildProcess::ssh().executable(), QStringList{q("-F"), cfg} + arguments,
                                                                 SSHConfigQuery::limitSeconds, cancel);
                                  }};
        // The account's own name, which ssh prints for a host whose configuration names none.
        context.localUser = TestEnv::localSystem().loginName;
        context.appKnownHosts = knownHosts();
        ServerAddress address;
        address.host = q("127.0.0.1");
        address.port = port;
        return Connector::probe(address, knownUser, std::nullopt,
                                {11, CancelToken(), [this](const QString& line) { lines << line; }}, context);
    }

    QString config() const { return tmp.filePath(q("client_config")); }
    QString knownHosts() const { return tmp.filePath(q("known hosts")); }

    SshdServer sshd;
    QTemporaryDir tmp;
    QStringList lines;
};

} // namespace

TEST_F(ProbeSshdTest, FindsTheUserThroughTheClientConfig)
{
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    writeClientConfig(q("  User ") + sshd.user() + q("\n"));

    const Connector::Report report = probe(sshd.port());
    // The report counts in seconds, so 0.25 is recorded as 250.
    RecordProperty("elapsedMs", int(report.elapsed * 1000));
    ASSERT_TRUE(report.ok) << lines.join(u'\n').toStdString();
    EXPECT_EQ(report.user, sshd.user());
    EXPECT_EQ(report.triedUsers.first(), sshd.user());
    EXPECT_EQ(report.hostname, QHostInfo::localHostName());
    EXPECT_EQ(report.failure, std::nullopt);
    // The new host key went to our own known-hosts file (the one with a blank in its path).
    EXPECT_TRUE(readFile(knownHosts()).contains(sshd.hostKeyLine().section(u' ', 1, 1).toUtf8()));
}

TEST_F(ProbeSshdTest, NeedsCredentialsWhenNoNameWorks)
{
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    // With no User line ssh names the local account, which equals context.localUser and so doesn't
    // count as configured. Only the four built-in names are left to try, although the key itself
    // is authorized for the test's account.
    writeClientConfig(QString());

    const Connector::Report report = probe(sshd.port());
    RecordProperty("elapsedMs", int(report.elapsed * 1000));
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.triedUsers, (QStringList{q("ubuntu"), q("root"), q("ec2-user"), q("admin")}));
    ASSERT_TRUE(report.failure.has_value());
    EXPECT_TRUE(report.failure->needsCredentials);
    EXPECT_TRUE(report.failure->message.startsWith(q("试了 ubuntu、root、ec2-user、admin"))) << report.failure->message.toStdString();
    EXPECT_EQ(report.perUser.size(), 4);
    // perUser holds a result for each name that got an answer; here all four were refused, so none
    // was skipped.
    EXPECT_EQ(report.perUser.value(q("root")), ProbeOutcome::authDenied());
}

TEST_F(ProbeSshdTest, ClosedPortIsANetworkFailure)
{
    // No key is named, since the connection fails before any login.
    writeFile(config(), "Host 127.0.0.1\n  IdentityAgent none\n");
    int port = 0;
    {
        // Listening on port 0 lets the system pick a free port. The socket closes at the end of
        // this block, before the probe, so the port is then refused rather than answered.
        QTcpServer probePort;
        ASSERT_TRUE(probePort.listen(QHostAddress::LocalHost, 0));
        port = probePort.serverPort();
    }
    const Connector::Report report = probe(port);
    EXPECT_FALSE(report.ok);
    // The false means no credentials are asked for: another login name can't open a closed port.
    EXPECT_EQ(report.failure, (FailureSummary{q("连不上服务器：端口拒绝连接（sshd 没开或端口不对）"), false}));
    EXPECT_EQ(report.perUser.size(), 1); // ended after the first child
    // triedUsers lists the planned candidates, including the three that were never started.
    EXPECT_EQ(report.triedUsers.size(), 4);
}

TEST_F(ProbeSshdTest, WrongHostKeyIsAFingerprintFailure)
{
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());
    writeClientConfig(q("  User ") + sshd.user() + q("\n"));
    // Another ed25519 key recorded for this server.
    writeFile(knownHosts(), (q("[127.0.0.1]:%1 ").arg(sshd.port()) + sshd.ownPublicLine() + q("\n")).toUtf8());

    const Connector::Report report = probe(sshd.port());
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.failure, (FailureSummary{q("服务器指纹有问题：主机密钥变了或校验失败"), false}));
}

TEST(InstallSshdTest, InstalledLineOnlyReachesTheReceiver)
{
    SshdServer sshd;
    SSHD_START_OR_SKIP(sshd);
    ASSERT_TRUE(sshd.authorizeOwnKey());

    QTemporaryDir tmp;
    // A second key beside the server's own: the own key keeps a normal shell and does the
    // installing, this one gets the restricted line.
    const QString yendarKey = tmp.filePath(q("id_ed25519"));
    const SSHKey::EnsureResult key = SSHKey::ensure(yendarKey, q("yendar@test-host"));
    ASSERT_TRUE(key.ok()) << key.error.toStdString();

    const auto rendered = InstallScript::render({q("~/yendar"), key.publicLine, q("yendar@test-host")},
                                                EmbeddedScripts::load(q("install.sh")), receiverText());
    ASSERT_TRUE(rendered.ok());
    // Encoded first, because head -c counts bytes: a character such as é is one in the QString but
    // two in UTF-8.
    const QByteArray script = rendered.text.toUtf8();
    // head stops after exactly the script's length, so bash sees the end of its input there.
    SshdServer::Result r = sshd.ssh(q("head -c %1 | bash").arg(script.size()), script);
    ASSERT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    const auto result = InstallScript::parseResult(QString::fromUtf8(r.out));
    ASSERT_TRUE(result.has_value()) << r.out.constData();
    EXPECT_EQ(result->base, sshd.home() + q("/yendar"));
    EXPECT_EQ(result->keyLines, 1);
    // The whole file is compared, so the user's line must stay unchanged and first, with a single
    // line added.
    EXPECT_EQ(sshd.authorizedKeys(),
              (sshd.ownPublicLine() + q("\nrestrict,command=\"%1/yendar/yendar-receiver %1/yendar\" ").arg(sshd.home())
               + key.publicLine + q("\n"))
                  .toUtf8());

    // The program key runs the receiver, whatever it asks for.
    r = sshd.ssh(q("bash"), "echo YENDAR-SHELL-LEAK\n", yendarKey);
    EXPECT_EQ(r.exitCode, 2) << r.out.constData() << r.err.constData();
    EXPECT_TRUE(r.out.startsWith("err bad-request")) << r.out.constData();
    EXPECT_FALSE(r.out.contains("YENDAR-SHELL-LEAK"));

    // No terminal.
    r = sshd.ssh(q("bash"), "echo YENDAR-SHELL-LEAK\n", yendarKey, {q("-tt")});
    // -tt requests a terminal even though the test has none. ssh carries on after the refusal,
    // hence the second look for the marker.
    EXPECT_TRUE(r.err.contains("PTY allocation request failed")) << r.err.constData();
    EXPECT_FALSE(r.out.contains("YENDAR-SHELL-LEAK"));

    // No forwarding either way.
    r = sshd.ssh(q("ping"), {}, yendarKey, {q("-o"), q("ExitOnForwardFailure=yes"), q("-R"), q("0:127.0.0.1:1")});
    // ExitOnForwardFailure turns the refused forwarding into ssh's own error status, 255;
    // otherwise ping would still run and hide it.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.err.contains("remote port forwarding failed")) << r.err.constData();
    r = sshd.ssh(QString(), {}, yendarKey, {q("-W"), q("127.0.0.1:%1").arg(sshd.port())});
    EXPECT_NE(r.exitCode, 0);
    // The target is sshd's own port, which is known to be listening, so the failure comes from the
    // key's restriction and not from a dead port.
    EXPECT_TRUE(r.err.contains("administratively prohibited")) << r.err.constData();

    // Revoking with purge leaves the user's own line and nothing of ours.
    const auto uninstall = InstallScript::renderUninstall(q("~/yendar"), key.publicLine, true,
                                                          EmbeddedScripts::load(q("uninstall.sh")));
    ASSERT_TRUE(uninstall.ok());
    const QByteArray undo = uninstall.text.toUtf8();
    r = sshd.ssh(q("head -c %1 | bash").arg(undo.size()), undo);
    EXPECT_EQ(InstallScript::parseUninstall(QString::fromUtf8(r.out)), (InstallScript::UninstallResult{1, true}))
        << r.out.constData();
    EXPECT_EQ(sshd.authorizedKeys(), (sshd.ownPublicLine() + q("\n")).toUtf8());
    r = sshd.ssh(q("ping"), {}, yendarKey);
    // ping is a command the receiver answers, so 255 here means the login itself failed, whereas a
    // refusal by the receiver would give 2.
    EXPECT_EQ(r.exitCode, 255);
    EXPECT_TRUE(r.err.contains("Permission denied")) << r.err.constData();
}
