// The connect flow's decisions with every outside service replaced: which steps run, what the
// outcome carries, how the restriction test is read. The real peers are in ConnectFlowSshdTest.
#include "Servers/ConnectFlow.h"
#include "Servers/ConnectorInstall.h"
#include "Storage/Paths.h"
#include "Transfer/SSHKey.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <gtest/gtest.h>

#include <mutex>
#include <sys/stat.h>

using namespace ConnectFlow;

namespace {

// Decodes a literal as UTF-8, because the expected messages in these tests are Chinese and a
// Latin-1 conversion would garble them.
QString q(const char* text)
{
    return QString::fromUtf8(text);
}

const QString home = q("/home/dev");
// The install directory that the replies below agree on. A ping names its shots subfolder instead,
// so the flow must take "/shots" off before the two can be compared.
const QString base = q("/home/dev/yendar");

// Builds a successful ping: the value is filled and the failure empty. The caller passes the
// directory as the receiver reports it, normally with "/shots" at the end, and the last two
// numbers of the reply stay 0.
ReceiverClient::Outcome<ReceiverProtocol::Ping> pingReply(int version, const QString& dir)
{
    return {ReceiverProtocol::Ping{version, dir, 0, 0}, std::nullopt};
}

// The counterpart of pingReply, with the failure filled and the value empty. It takes its argument
// by value, so moving from it leaves shared constants such as keyRefused intact for the next test.
ReceiverClient::Outcome<ReceiverProtocol::Ping> pingFailure(ReceiverFailure failure)
{
    return {std::nullopt, std::move(failure)};
}

using FailureKind = ReceiverFailure::Kind;

const ReceiverFailure keyRefused = ReceiverFailure::of(FailureKind::keyRefused, ReceiverProtocol::keyRejectedMessage());

// Builds the result of a finished command. timedOut keeps its default, so a test that wants a
// time-out has to set that flag itself on the returned copy.
CommandResult ran(int status, const QString& out, const QString& err = {})
{
    CommandResult r;
    r.status = status;
    r.stdOut = out;
    r.stdErr = err;
    return r;
}

// Proof of a restricted key takes both parts: exit status 2 and the bad-request line. The same
// line with status 1 is treated as inconclusive further down.
const CommandResult restricted = ran(2, q("err bad-request\n"));
// The marker counts as a leak whatever stands beside it, even a bad-request line with status 2.
const CommandResult leaked = ran(0, q("YENDAR-SHELL-LEAK\n"));

// A world of answers, and a record of what the flow asked of it.
struct World {
    Connector::Report report;
    QList<ReceiverClient::Outcome<ReceiverProtocol::Ping>> pings{pingReply(1, base + q("/shots"))};
    CommandResult restriction = restricted;
    QList<CommandResult> restrictionsBefore; // answered first, in order, then `restriction`
    // The fields after the marker are the receiver version, the absolute directory, the state and
    // the number of key lines, in the order InstallScript::Result holds them.
    CommandResult installRun = ran(0, q("YENDAR_INSTALL_OK 1 ") + base + q(" fresh 1\n"));
    CommandResult uninstallRun = ran(0, q("YENDAR_UNINSTALL_OK 1 0\n"));
    // Success here means that the login worked and the output came back. Whether the install
    // worked is still read from the text, which on this path also carries a YENDAR_READY line.
    PasswordLogin::Result passwordRun = PasswordLogin::Result::success(q("YENDAR_READY\nYENDAR_INSTALL_OK 1 ") + base
                                                                      + q(" fresh 1\n"));

    std::mutex mutex;
    int probes = 0;
    // The address of the latest probe, kept so a test can see which login name the flow handed
    // over.
    std::optional<ServerAddress> probedAddress;
    QStringList ownRuns; // "install" / "uninstall"
    QList<QByteArray> typedPasswords;
    int pingCount = 0;
    int restrictionTests = 0;
    QList<Stage> stages;
    QStringList log;

    // The default world is one where everything works: the user's own access logs in as dev on a
    // machine calling itself box. Each test then spoils just the answers it is about.
    World()
    {
        report.ok = true;
        report.user = q("dev");
        report.hostname = q("box");
        report.elapsed = 0.5;
    }

    // Wires the answers above into a Context. The lambdas hold this World by pointer, so it must
    // outlive the Context and any run that uses it.
    Context context()
    {
        Context c;
        c.layout = TestEnv::layout();
        c.probe = [this](const ServerAddress& address, const std::optional<QString>&, const TaskScope&) {
            ++probes;
            probedAddress = address;
            return report;
        };
        c.ownSsh = [this](const QStringList& arguments, const QByteArray& input, const TaskScope&) {
            // The remote side reads exactly this many bytes and passes them to bash, so a count
            // that differs from the input would cut the script short or leave it waiting. EXPECT
            // is used because ASSERT cannot stand in a lambda that returns a value.
            EXPECT_EQ(arguments.last(), q("head -c %1 | bash").arg(input.size()));
            // Install and uninstall come through the same callback and are told apart by the
            // script's text alone. This holds as long as the install script does not contain this
            // marker.
            if (input.contains("YENDAR_UNINSTALL")) {
                ownRuns << q("uninstall");
                return uninstallRun;
            }
            ownRuns << q("install");
            return installRun;
        };
        c.passwordLogin = [this](const PasswordLogin::Target&, PasswordLogin::Secret password, const QByteArray&,
                                 const TaskScope&) {
            // Copies the bytes out by length, since the Secret belongs to this call and is gone
            // once it returns.
            typedPasswords << QByteArray(password.data(), static_cast<qsizetype>(password.size()));
            return passwordRun;
        };
        c.ping = [this](const Server&, const TaskScope&) {
            // Clamps to the last entry: with two pings, calls 0, 1 and 2 get entries 0, 1 and 1.
            // pingCount still counts past the end, so it stays the true number of calls.
            const int i = std::min(pingCount++, static_cast<int>(pings.size()) - 1);
            return pings.at(i);
        };
        c.restrictionTest = [this](const Server&, const TaskScope&) {
            ++restrictionTests;
            // Uses up the queued answers first and then falls back to the fixed one, so a test can
            // let the result change between the first check and the one after a reinstall.
            return restrictionsBefore.isEmpty() ? restriction : restrictionsBefore.takeFirst();
        };
        // The user's ssh gives no answer: the generated configuration takes the records as
        // they are.
        c.userSsh = UserSsh{q("/usr/bin/ssh"), q("/nonexistent/config"),
                            [](const QStringList&, const CancelToken&) { return std::optional<SSHConfigDump>(); }};
        return c;
    }

    // Runs one connect against this world and records its stages and log lines. A null password
    // leaves the Secret empty, which the flow takes as no password given. Counters are not reset,
    // so a second run on the same World would add to the first.
    Outcome run(const Server& server, std::optional<QString> knownUser = std::nullopt, const char* password = nullptr,
                const CancelToken& cancel = {})
    {
        const Context c = context();
        PasswordLogin::Secret secret;
        if (password)
            secret = PasswordLogin::Secret(password, std::strlen(password));
        return ConnectFlow::run({server, knownUser, {server}, q("yendar@test-host")}, std::move(secret),
                                [this](Stage stage) { stages << stage; },
                                {c, cancel, [this](const QString& line) { log << line; }});
    }
};

// A server nobody has connected to: no login name and no setup record, so the flow has to probe
// and install.
Server fresh()
{
    Server s;
    s.host = q("box.example");
    s.name = s.host;
    return s;
}

// A server whose record satisfies the flow without an install: key marked, receiver version 1 and
// the absolute directory known. The directory equals the one in the default ping, so a plain
// re-check has nothing to correct there.
Server installed()
{
    Server s = fresh();
    s.user = q("dev");
    s.setup.keyInstalled = true;
    s.setup.receiverVersion = 1;
    s.setup.remoteDirAbsolute = base;
    return s;
}

using Stages = QList<Stage>;

} // namespace

TEST(ConnectFlowTest, FreshServerProbesInstallsAndChecks)
{
    World w;
    const Outcome o = w.run(fresh());
    EXPECT_TRUE(o.ok) << o.message.toStdString();
    EXPECT_EQ(o.message, q("已连接"));
    EXPECT_EQ(o.stage, Stage::checking);
    EXPECT_EQ(w.stages, (Stages{Stage::probing, Stage::installing, Stage::checking}));
    EXPECT_EQ(w.ownRuns, QStringList{q("install")});
    EXPECT_EQ(o.update.user, q("dev"));
    // The order matters: the host as entered, then the login name with an @, then the host name
    // the probe reported.
    EXPECT_EQ(o.update.matchKeywords, (QStringList{q("box.example"), q("dev@"), q("box")}));
    EXPECT_EQ(o.update.keyInstalled, true);
    EXPECT_EQ(o.update.receiverVersion, 1);
    EXPECT_EQ(o.update.remoteDirAbsolute, base);
    EXPECT_TRUE(o.update.lastPing.has_value());
    ASSERT_TRUE(o.update.lastProbe.has_value());
    EXPECT_TRUE(o.update.lastProbe->ok);
    EXPECT_EQ(o.update.lastProbe->hostname, q("box"));
    EXPECT_TRUE(w.log.contains(q("服务器端已就绪：") + base + q("（fresh，钥匙行 1）")));
}

// A server set up with a password refuses the user's own keys; its re-check must not need them.
TEST(ConnectFlowTest, RecheckWithStoredUserGoesStraightToTheReceiver)
{
    World w;
    w.report.ok = false; // the user's own access would be refused
    w.report.failure = FailureSummary{q("试了 dev，都被拒绝"), true};
    const Outcome o = w.run(installed(), q("dev"));
    EXPECT_TRUE(o.ok) << o.message.toStdString();
    EXPECT_EQ(w.stages, Stages{Stage::checking});
    EXPECT_EQ(w.probes, 0);
    EXPECT_TRUE(w.ownRuns.isEmpty());
    // Only the check's own fields.
    ServerUpdate expected;
    // The time of the ping cannot be known beforehand, so it is taken from the outcome. Comparing
    // the whole update then shows that user, keywords, key state and probe record were all left
    // unset.
    expected.lastPing = o.update.lastPing;
    EXPECT_EQ(o.update, expected);
}

// The setup record alone is enough to skip the install, but the login name has to come from
// somewhere, so the probe still runs before the check.
TEST(ConnectFlowTest, RecheckWithoutStoredUserProbesButDoesNotInstall)
{
    World w;
    const Outcome o = w.run(installed());
    EXPECT_TRUE(o.ok);
    EXPECT_EQ(w.stages, (Stages{Stage::probing, Stage::checking}));
    EXPECT_TRUE(w.ownRuns.isEmpty());
}

TEST(ConnectFlowTest, RefusedProgramKeyOnRecheckFindsTheUserAndInstallsAgain)
{
    World w;
    // The first entry answers the check with the stored user, the second the check after the
    // reinstall. With the refusal alone the second check would fail too.
    w.pings = {pingFailure(keyRefused), pingReply(1, base + q("/shots"))};
    const Outcome o = w.run(installed(), q("dev"));
    EXPECT_TRUE(o.ok) << o.message.toStdString();
    EXPECT_EQ(w.stages, (Stages{Stage::checking, Stage::probing, Stage::installing, Stage::checking}));
    EXPECT_EQ(w.probes, 1);
    ASSERT_TRUE(w.probedAddress.has_value());
    // The stored name goes along into the probe even though the program key was just refused for
    // it.
    EXPECT_EQ(w.probedAddress->user, q("dev"));
    EXPECT_EQ(w.ownRuns, QStringList{q("install")});
    EXPECT_EQ(o.update.keyInstalled, true);
}

TEST(ConnectFlowTest, RefusedProgramKeyOnRecheckThatCannotProbeAsksForCredentials)
{
    World w;
    w.pings = {pingFailure(keyRefused)};
    w.report.ok = false;
    w.report.user.reset();
    // The true flag is what turns into needsCredentials. Without a summary, as in the next test,
    // the flow does not ask for them.
    w.report.failure = FailureSummary{q("试了 dev，都被拒绝"), true};
    const Outcome o = w.run(installed(), q("dev"));
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, q("试了 dev，都被拒绝"));
    EXPECT_TRUE(o.needsCredentials);
    EXPECT_EQ(o.stage, Stage::probing);
    // The refusal seen by the first ping is recorded although the flow ended earlier in its
    // sequence, at probing. The next connect therefore no longer takes the key as installed.
    EXPECT_EQ(o.update.keyInstalled, false);
}

TEST(ConnectFlowTest, ProbeFailureWithoutSummaryStillRecordsTheProbe)
{
    World w;
    // A default report is a failed one with neither a user nor a summary, so the flow has to fall
    // back to its general message.
    w.report = Connector::Report();
    w.report.elapsed = 1.25;
    const Outcome o = w.run(fresh());
    EXPECT_EQ(o.message, q("连接失败"));
    EXPECT_FALSE(o.needsCredentials);
    EXPECT_EQ(o.stage, Stage::probing);
    ASSERT_TRUE(o.update.lastProbe.has_value());
    EXPECT_FALSE(o.update.lastProbe->ok);
    // 1.25 has an exact binary form, which makes plain equality sound for this floating-point
    // value.
    EXPECT_EQ(o.update.lastProbe->elapsed, 1.25);
    EXPECT_FALSE(o.update.user.has_value());
}

// Giving a password together with a login name forces an install even where the record says the
// key is in place. The name typed, ops, also replaces the stored dev.
TEST(ConnectFlowTest, PasswordPathSkipsTheProbeAndAlwaysInstalls)
{
    World w;
    Server s = installed();
    ProbeRecord probe;
    probe.at = QDateTime::fromSecsSinceEpoch(1000, Qt::UTC);
    probe.hostname = q("old-name");
    s.setup.lastProbe = probe;
    const Outcome o = w.run(s, q("ops"), "s3cret-pw");
    EXPECT_TRUE(o.ok) << o.message.toStdString();
    EXPECT_EQ(w.probes, 0);
    EXPECT_EQ(w.stages, (Stages{Stage::installing, Stage::checking}));
    EXPECT_EQ(w.typedPasswords, QList<QByteArray>{"s3cret-pw"});
    EXPECT_EQ(o.update.user, q("ops"));
    // No probe ran in this connect, so the third keyword comes from the host name in the stored
    // probe record.
    EXPECT_EQ(o.update.matchKeywords, (QStringList{q("box.example"), q("ops@"), q("old-name")}));
    // Unset means no change: applying this update keeps the older probe record instead of wiping
    // it.
    EXPECT_FALSE(o.update.lastProbe.has_value());
    const QString trail = w.log.join(u'\n') + QString::fromUtf8(QJsonDocument(o.update.appliedTo(s).toJson()).toJson())
                          + o.message;
    EXPECT_FALSE(trail.contains(q("s3cret-pw")));
}

// An empty login name is not the same as a name to log in with. The flow probes first to find one,
// and then uses the password for the install, which the single typed password shows.
TEST(ConnectFlowTest, EmptyNameWithPasswordProbesWithTheEmptyName)
{
    World w;
    const Outcome o = w.run(fresh(), q(""), "pw");
    EXPECT_TRUE(o.ok);
    ASSERT_TRUE(w.probedAddress.has_value());
    EXPECT_EQ(w.probedAddress->user, q(""));
    EXPECT_EQ(w.typedPasswords.size(), 1);
}

TEST(ConnectFlowTest, InstallFailuresAskForCredentialsOnlyForAWrongPassword)
{
    struct Case {
        // A failed login and a login whose script reported a failure are different values here,
        // although both may end up with the same words in the message.
        PasswordLogin::Result login;
        const char* message;
        bool needsCredentials;
    };
    const Case cases[] = {
        {PasswordLogin::Result::failed(PasswordLogin::Failure::wrongPassword()), "密码不对", true},
        {PasswordLogin::Result::failed(PasswordLogin::Failure::timeout()), "连接超时", false},
        {PasswordLogin::Result::success(q("YENDAR_READY\nYENDAR_INSTALL_FAIL 写不了 authorized_keys\n")),
         "服务器端安装失败：写不了 authorized_keys", false},
        {PasswordLogin::Result::success(q("YENDAR_READY\n")), "服务器端安装没有返回结果", false},
        // The server's own words decide nothing, even when they say the same.
        {PasswordLogin::Result::success(q("YENDAR_READY\nYENDAR_INSTALL_FAIL 密码不对\n")), "服务器端安装失败：密码不对",
         false},
    };
    for (const Case& c : cases) {
        World w;
        w.passwordRun = c.login;
        const Outcome o = w.run(installed(), q("dev"), "pw");
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.message, q(c.message));
        EXPECT_EQ(o.needsCredentials, c.needsCredentials) << c.message;
        EXPECT_EQ(o.stage, Stage::installing);
        // The server started out marked as installed, and a failed install takes that mark back
        // rather than leaving the old one standing.
        EXPECT_EQ(o.update.keyInstalled, false);
        EXPECT_FALSE(o.update.remoteDirAbsolute.has_value());
    }
}

// Runs a table of ping answers through the check that follows a probe. An empty optional in a row
// means that the update must leave that field alone, and a null message stands for the self-check
// prefix followed by the failure's own text.
TEST(ConnectFlowTest, PingAnswersDecideBaseVersionAndKeyState)
{
    struct Case {
        const char* name;
        ReceiverClient::Outcome<ReceiverProtocol::Ping> ping;
        bool ok;
        const char* message;
        std::optional<bool> keyInstalled;
        std::optional<QString> remoteDirAbsolute;
        std::optional<int> receiverVersion;
    };
    // The base is the reported directory without its "/shots" ending, so "/srv/y/shots" gives
    // "/srv/y" and is stored only when it differs from the record. "/shots" by itself would leave
    // an empty base and is refused, as are relative paths, ".." and blanks. A foreign version
    // clears the key mark and stores the number, so the next connect installs.
    const Case cases[] = {
        {"same base", pingReply(1, base + q("/shots")), true, "已连接", std::nullopt, std::nullopt, std::nullopt},
        {"other base", pingReply(1, q("/srv/y/shots")), true, "已连接", std::nullopt, q("/srv/y"), std::nullopt},
        {"no /shots", pingReply(1, q("/srv/y")), false, "自检失败：服务器端回应格式不对", std::nullopt, std::nullopt,
         std::nullopt},
        {"bare /shots", pingReply(1, q("/shots")), false, "自检失败：服务器端回应格式不对", std::nullopt,
         std::nullopt, std::nullopt},
        {"relative", pingReply(1, q("srv/shots")), false, "自检失败：服务器端回应格式不对", std::nullopt,
         std::nullopt, std::nullopt},
        {"dot-dot", pingReply(1, q("/srv/../etc/shots")), false, "自检失败：服务器端回应格式不对", std::nullopt,
         std::nullopt, std::nullopt},
        {"blank", pingReply(1, q("/srv/a b/shots")), false, "自检失败：服务器端回应格式不对", std::nullopt,
         std::nullopt, std::nullopt},
        {"version 2", pingReply(2, base + q("/shots")), false, "服务器端版本不匹配（2），请再点一次连接", false,
         std::nullopt, 2},
        {"key refused", pingFailure(keyRefused), false, nullptr, false, std::nullopt,
         std::nullopt},
        {"no-dir", pingFailure(ReceiverFailure::receiver(q("no-dir"), ReceiverProtocol::describe(q("no-dir")))), false,
         nullptr, std::nullopt, std::nullopt, std::nullopt},
        {"timeout", pingFailure(ReceiverFailure::of(FailureKind::timeOut, ReceiverProtocol::timeoutMessage())), false,
         "自检失败：连接超时", std::nullopt, std::nullopt, std::nullopt},
        // The kind decides, not the words: ssh's own text that happens to name a key is no refusal.
        {"other that names the key", pingFailure(ReceiverFailure::of(FailureKind::other, q("钥匙 key 不对"))), false,
         nullptr, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        World w;
        w.pings = {c.ping};
        // Without a stored user: the probe runs, the install is skipped.
        const Outcome o = w.run(installed());
        SCOPED_TRACE(c.name);
        EXPECT_EQ(o.ok, c.ok);
        // The failure is dereferenced only for rows with a null message, so such a row must be
        // built with pingFailure.
        const QString expected = c.message ? q(c.message) : q("自检失败：") + c.ping.failure->message;
        EXPECT_EQ(o.message, expected);
        EXPECT_EQ(o.stage, Stage::checking);
        EXPECT_EQ(o.update.keyInstalled, c.keyInstalled);
        EXPECT_EQ(o.update.remoteDirAbsolute, c.remoteDirAbsolute);
        EXPECT_EQ(o.update.receiverVersion, c.receiverVersion);
        EXPECT_EQ(o.update.lastPing.has_value(), c.ok);
        // This covers the refused key as well: after a probe the flow reports it and stops. It
        // reinstalls on a refusal only when the connect began directly with the check, as it does
        // with a stored user.
        EXPECT_TRUE(w.ownRuns.isEmpty());
    }
}

TEST(ConnectFlowTest, RestrictionLeakRemovesTheLineAtOnce)
{
    World w;
    w.restriction = leaked;
    const Outcome o = w.run(fresh());
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.message, q("受限钥匙没有生效（服务器允许了 shell），已停止使用"));
    // The uninstall has to follow within the same connect, so that a key that opens a shell does
    // not stay on the server until the user acts.
    EXPECT_EQ(w.ownRuns, (QStringList{q("install"), q("uninstall")}));
    EXPECT_EQ(o.update.keyInstalled, false);
    EXPECT_FALSE(o.unrestrictedKeyLeft);
    // The ping itself succeeded here, yet it is not recorded, because the check as a whole failed.
    EXPECT_FALSE(o.update.lastPing.has_value());
}

TEST(ConnectFlowTest, RestrictionLeakThatCannotBeRemovedKeepsTheServerMarked)
{
    // The program key exists from the install of an earlier connect.
    ASSERT_TRUE(SSHKey::ensure(TestEnv::dataDirectory() + q("/id_ed25519"), q("yendar@test-host")).ok());
    World w;
    w.restriction = leaked;
    // Status 255 is ssh's own failure, so the uninstall script did not run and the key line must
    // be taken as still present.
    w.uninstallRun = ran(255, QString(), q("dev@box.example: Permission denied (publickey,password).\n"));
    const Outcome o = w.run(installed(), q("dev"));
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(o.message.startsWith(q("受限钥匙没有生效（服务器允许了 shell），已停止使用"))) << o.message.toStdString();
    EXPECT_TRUE(o.message.contains(q("这台是用密码登录的")));
    EXPECT_EQ(w.ownRuns, QStringList{q("uninstall")});
    EXPECT_EQ(o.update.keyInstalled, true); // removal of the server still runs the uninstall
    EXPECT_TRUE(o.unrestrictedKeyLeft);
}

// Answers that prove neither a restriction nor a leak: ssh failing by itself, an unexpected reply,
// and the right words with the wrong status. The connect fails, but the line is not removed and
// the stored key mark is not touched.
TEST(ConnectFlowTest, InconclusiveRestrictionTestIsNoLeak)
{
    const CommandResult answers[] = {
        ran(255, QString(), q("ssh: connect to host box.example port 22: Connection timed out\n")),
        ran(0, q("ok\n")),
        ran(1, q("err bad-request\n")),
    };
    for (const CommandResult& answer : answers) {
        World w;
        w.restriction = answer;
        const Outcome o = w.run(installed(), q("dev"));
        EXPECT_FALSE(o.ok);
        EXPECT_TRUE(o.message.startsWith(q("自检失败："))) << o.message.toStdString();
        EXPECT_FALSE(o.update.keyInstalled.has_value());
        EXPECT_FALSE(o.unrestrictedKeyLeft);
        EXPECT_TRUE(w.ownRuns.isEmpty());
    }
    EXPECT_EQ(classifyRestriction(restricted), Restriction::restricted);
    // The marker is looked for before the refusal is believed, since a shell could print both.
    EXPECT_EQ(classifyRestriction(ran(2, q("err bad-request\nYENDAR-SHELL-LEAK\n"))), Restriction::leak);
}

// A failed ping says nothing about the key: a line that lost "restrict,command=…" answers it
// from a login shell. The restriction test runs unless ssh never logged in, and a key that this
// connect installed stays only once that test proved it restricted.
TEST(ConnectFlowTest, FailedPingStillTestsTheRestriction)
{
    // The re-check rows start from a server set up earlier, so the program key is put in place the
    // way that earlier connect would have left it.
    ASSERT_TRUE(SSHKey::ensure(TestEnv::dataDirectory() + q("/id_ed25519"), q("yendar@test-host")).ok());
    const QString caught = q("受限钥匙没有生效（服务器允许了 shell），已停止使用");
    // What a login shell says when it is handed the word ping as a command. Its kind is other, so
    // the flow cannot tell from the failure alone that a shell answered.
    const auto shell = pingFailure(ReceiverFailure::of(FailureKind::other, q("bash: line 1: ping: command not found")));
    const auto unreachable =
        pingFailure(ReceiverFailure::of(FailureKind::other, q("ssh: connect to host box.example port 22: Connection timed out")));
    const auto timedOut = pingFailure(ReceiverFailure::of(FailureKind::timeOut, ReceiverProtocol::timeoutMessage()));
    const auto noDir = pingFailure(ReceiverFailure::receiver(q("no-dir"), ReceiverProtocol::describe(q("no-dir"))));
    const auto hostKey = pingFailure(ReceiverFailure::of(FailureKind::hostKey, ReceiverProtocol::hostKeyChangedMessage()));
    const auto fine = pingReply(1, base + q("/shots"));
    const CommandResult noProof = ran(255, QString(), q("ssh: connect to host box.example port 22: Connection timed out\n"));

    struct Case {
        const char* name;
        bool freshInstall; // else a re-check with the stored user
        ReceiverClient::Outcome<ReceiverProtocol::Ping> ping;
        CommandResult restriction;
        bool leak;                        // the message says so and the line was taken off
        int tests;                        // restriction tests run
        // For a fresh install this is true only after a restricted answer and false otherwise. On
        // a re-check an unproven result leaves it unset, so the stored mark stands.
        std::optional<bool> keyInstalled; // in the outcome's update
    };
    // Rows with 0 tests carry the leaked answer on purpose: a restriction test run by mistake
    // would show up as an uninstall and another message. The refused key and the changed host key
    // mean ssh never logged in. Compare the three unreachable rows: restricted gives true, no
    // proof gives false after an install and unset on a re-check.
    const Case cases[] = {
        {"shell answers the ping, re-check", false, shell, leaked, true, 1, false},
        {"shell answers the ping, fresh install", true, shell, leaked, true, 1, false},
        {"time-out, then a shell", false, timedOut, leaked, true, 1, false},
        {"an err line, then a shell", false, noDir, leaked, true, 1, false},
        {"unreachable, restricted, fresh install", true, unreachable, restricted, false, 1, true},
        {"unreachable, no proof, fresh install", true, unreachable, noProof, false, 1, false},
        {"unreachable, no proof, re-check", false, unreachable, noProof, false, 1, std::nullopt},
        {"ping fine, no proof, fresh install", true, fine, noProof, false, 1, false},
        {"refused key, fresh install", true, pingFailure(keyRefused), leaked, false, 0, false},
        {"host key changed, re-check", false, hostKey, leaked, false, 0, std::nullopt},
        {"host key changed, fresh install", true, hostKey, leaked, false, 0, false},
        {"odd directory, fresh install", true, pingReply(1, q("/srv/y")), leaked, false, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.pings = {c.ping};
        w.restriction = c.restriction;
        const Outcome o = c.freshInstall ? w.run(fresh()) : w.run(installed(), q("dev"));
        EXPECT_FALSE(o.ok);
        EXPECT_EQ(o.stage, Stage::checking);
        EXPECT_EQ(w.restrictionTests, c.tests);
        EXPECT_EQ(o.update.keyInstalled, c.keyInstalled);
        EXPECT_FALSE(o.unrestrictedKeyLeft);
        EXPECT_FALSE(o.update.lastPing.has_value());
        // Builds the expected script runs from the row: a fresh install contributes the install, a
        // leak the uninstall after it, and a re-check without a leak runs nothing.
        QStringList runs;
        if (c.freshInstall)
            runs << q("install");
        if (c.leak) {
            runs << q("uninstall");
            EXPECT_EQ(o.message.toStdString(), caught.toStdString());
        } else {
            EXPECT_TRUE(o.message.startsWith(q("自检失败："))) << o.message.toStdString();
        }
        EXPECT_EQ(w.ownRuns, runs);
    }
}

// A connect whose check failed after it installed leaves the key unmarked (not proven
// restricted) but the receiver known. The next try with the stored login name tests the
// program key first: installed again (and the password asked again) only when it is refused.
TEST(ConnectFlowTest, AKeyLeftUnprovenIsTestedBeforeItIsInstalledAgain)
{
    const auto unreachable =
        pingFailure(ReceiverFailure::of(FailureKind::other, q("ssh: connect to host box.example port 22: Connection timed out")));
    // The restriction test fails the same way as the ping, so the flow learns nothing about the
    // key in either direction.
    const CommandResult noProof = ran(255, QString(), q("ssh: connect to host box.example port 22: Connection timed out\n"));
    const auto fine = pingReply(1, base + q("/shots"));
    struct Case {
        const char* name;
        QList<ReceiverClient::Outcome<ReceiverProtocol::Ping>> pings; // the last one repeats
        CommandResult restriction;
        bool ok;
        Stages stages;
        QStringList ownRuns;
        std::optional<bool> keyInstalled;
    };
    // The first row reports keyInstalled as true, because the proof changes a mark that was false.
    // The second leaves it unset and installs nothing, so a server that is merely down does not
    // cost the user another password prompt. The third reinstalls because the refusal is definite.
    const Case cases[] = {
        {"reachable now", {fine}, restricted, true, {Stage::checking}, {}, true},
        {"still unreachable", {unreachable}, noProof, false, {Stage::checking}, {}, std::nullopt},
        {"refused: revoked since", {pingFailure(keyRefused), fine}, restricted, true,
         {Stage::checking, Stage::probing, Stage::installing, Stage::checking}, {q("install")}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        // Makes an unwanted probe visible: in the rows that expect no install it would fail and
        // ask for credentials.
        if (c.ownRuns.isEmpty()) {
            // As on a server set up with a password: the user's own access is refused.
            w.report.ok = false;
            w.report.user.reset();
            w.report.failure = FailureSummary{q("试了 dev，都被拒绝"), true};
        }
        w.pings = c.pings;
        w.restriction = c.restriction;
        Server unproven = installed();
        unproven.setup.keyInstalled = false;
        const Outcome o = w.run(unproven, q("dev"));
        EXPECT_EQ(o.ok, c.ok) << o.message.toStdString();
        EXPECT_EQ(w.stages, c.stages);
        EXPECT_EQ(w.ownRuns, c.ownRuns);
        EXPECT_EQ(o.update.keyInstalled, c.keyInstalled);
        EXPECT_FALSE(o.needsCredentials);
    }

    // The same try without a stored login name, and a receiver of another version, install.
    World unnamed;
    // Without a login name the program key cannot be tried first, so the unmarked key leads
    // through the probe to an install.
    Server nameless = installed();
    nameless.user.reset();
    nameless.setup.keyInstalled = false;
    EXPECT_TRUE(unnamed.run(nameless).ok);
    EXPECT_EQ(unnamed.ownRuns, QStringList{q("install")});
    World older;
    Server old = installed();
    old.setup.keyInstalled = false;
    // A version other than the current 1 means the receiver itself has to be replaced, so the flow
    // goes to probing without a first check even though the login name is stored.
    old.setup.receiverVersion = 0;
    EXPECT_TRUE(older.run(old, q("dev")).ok);
    EXPECT_EQ(older.stages, (Stages{Stage::probing, Stage::installing, Stage::checking}));
}

// The key's forced command finds no receiver (a shell's 127, no reply): a re-check finds the
// login again and installs once more, then checks; never twice in one connect.
TEST(ConnectFlowTest, MissingReceiverIsInstalledAgainOnce)
{
    const CommandResult missing = ran(127, QString(), q("bash: line 1: /home/dev/yendar/yendar-receiver: No such file or directory\n"));
    const auto gone = pingFailure(ReceiverFailure::of(FailureKind::other, q("bash: line 1: /home/dev/yendar/yendar-receiver: No such file or directory")));
    const auto fine = pingReply(1, base + q("/shots"));
    // The same status and text, but from a command that was cut off. The flag must outweigh the
    // 127, or a slow server would be reinstalled for nothing.
    CommandResult late = missing;
    late.timedOut = true;

    struct Case {
        const char* name;
        bool freshInstall;
        QList<ReceiverClient::Outcome<ReceiverProtocol::Ping>> pings;
        QList<CommandResult> restrictions; // the last one repeats
        bool ok;
        QStringList ownRuns;
        int probes;
    };
    // In the first row the ping fails and the test says missing, so the flow probes, installs,
    // pings again and gets restricted. In the second the receiver is still gone afterwards and the
    // flow gives up after one install. The fresh row's single probe is its ordinary first step. A
    // reply line beside status 127 shows that something answered, so it does not count as missing.
    const Case cases[] = {
        {"re-check puts it back", false, {gone, fine}, {missing, restricted}, true, {q("install")}, 1},
        {"still gone after the install", false, {gone}, {missing}, false, {q("install")}, 1},
        {"a fresh install does not loop", true, {gone}, {missing}, false, {q("install")}, 1},
        {"a time-out proves nothing", false, {gone}, {late}, false, {}, 0},
        {"status 127 with a reply line", false, {gone}, {ran(127, q("err no-dir\n"))}, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        World w;
        w.pings = c.pings;
        // The last answer is queued and also set as the fallback, so a one-entry list gives the
        // same answer however often the test runs.
        w.restrictionsBefore = c.restrictions;
        w.restriction = c.restrictions.last();
        const Outcome o = c.freshInstall ? w.run(fresh()) : w.run(installed(), q("dev"));
        EXPECT_EQ(o.ok, c.ok) << o.message.toStdString();
        EXPECT_EQ(w.ownRuns, c.ownRuns);
        EXPECT_EQ(w.probes, c.probes);
        // The log names the missing receiver only where that is the reason for the install. A
        // fresh connect installs anyway and must not claim it.
        EXPECT_EQ(w.log.join(u'\n').contains(q("接收器不见了")), !c.ownRuns.isEmpty() && !c.freshInstall);
        if (!c.ok && !c.ownRuns.isEmpty()) {
            EXPECT_EQ(o.update.keyInstalled, false); // a key that just went in unproven is not used
        }
    }
    EXPECT_EQ(classifyRestriction(missing), Restriction::receiverMissing);
    EXPECT_EQ(classifyRestriction(late), Restriction::inconclusive);
}

// The probe cancels and still returns a good report, so nothing but the token can stop the flow
// before the install.
TEST(ConnectFlowTest, CancelledFlowStopsAtTheNextStep)
{
    World w;
    CancelToken cancel;
    Context c = w.context();
    c.probe = [&](const ServerAddress&, const std::optional<QString>&, const TaskScope&) {
        cancel.cancel();
        return w.report;
    };
    // Passes no stage callback and no log function, so the flow also has to work with both left
    // empty.
    const Outcome o = ConnectFlow::run({fresh(), std::nullopt, {}, q("yendar@test-host")}, {}, {}, {c, cancel});
    EXPECT_FALSE(o.ok);
    EXPECT_TRUE(w.ownRuns.isEmpty());
    EXPECT_EQ(w.pingCount, 0);
}

// The generated configuration leaves out a server whose jump host does not read; the flow must
// not reach it without the jump host either, with or without a password.
TEST(ConnectFlowTest, UnreadableJumpHostIsRefusedBeforeAnySsh)
{
    // Two kinds of unreadable value: a line break, which is refused and not taken as blank, and a
    // list of two hosts, of which the accepted form allows one.
    for (const char* jump : {"\n", "jump1,jump2"}) {
        // The cast gives both entries the same pointer type, without which the braced list has no
        // deducible type. Null means a connect without a password.
        for (const char* password : {static_cast<const char*>(nullptr), "secret"}) {
            World w;
            Server server = fresh();
            server.proxyJump = q(jump);
            const Outcome o = w.run(server, q("dev"), password);
            EXPECT_FALSE(o.ok);
            EXPECT_EQ(o.message, q("跳板写法：user@host 或 user@host:端口"));
            EXPECT_EQ(w.probes, 0);
            EXPECT_TRUE(w.ownRuns.isEmpty());
            EXPECT_TRUE(w.typedPasswords.isEmpty());
            EXPECT_EQ(w.pingCount, 0);
        }
    }
    // A blank one is no jump host: the flow goes on.
    World w;
    Server server = fresh();
    // An ideographic space, which a user may leave behind from a Chinese input method, counts as
    // blank, unlike the line break above.
    server.proxyJump = q("\u3000");
    EXPECT_TRUE(w.run(server).ok);
}

TEST(ConnectFlowTest, UpdateKeepsFieldsTheFlowDoesNotOwn)
{
    World w;
    const Server before = fresh();
    const Outcome o = w.run(before);
    ASSERT_TRUE(o.ok);
    // Meanwhile the user renamed the server, switched it off and a rule block was recorded.
    Server edited = before;
    edited.name = q("renamed");
    edited.enabled = false;
    edited.remoteDir = q("~/other");
    edited.setup.ruleBlocks = {q("codex")};
    const Server after = o.update.appliedTo(edited);
    EXPECT_EQ(after.name, q("renamed"));
    EXPECT_FALSE(after.enabled);
    EXPECT_EQ(after.remoteDir, q("~/other"));
    EXPECT_EQ(after.setup.ruleBlocks, QStringList{q("codex")});
    EXPECT_EQ(after.user, q("dev"));
    EXPECT_TRUE(after.setup.keyInstalled);
}

TEST(ConnectFlowTest, KnownHostsIsCreatedPrivateAndNeverEmptied)
{
    const QString path = TestEnv::dataDirectory() + q("/known_hosts");
    // Removes what an earlier test may have left, so that the mode checked below is the one given
    // at creation.
    QFile::remove(path);
    touchKnownHosts(TestEnv::layout());
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask drops the file type but keeps the special bits, so the comparison fails on any
    // permission beyond read and write for the owner.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    {
        // The inner scope closes this file, and so flushes the line to disk, before the second
        // touch runs.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write("[h]:2222 ssh-ed25519 AAAA\n");
    }
    touchKnownHosts(TestEnv::layout());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("[h]:2222 ssh-ed25519 AAAA\n"));
}

TEST(ConnectFlowTest, InstallCommentFollowsTheStoredKey)
{
    // The comment is the third word of the stored public key line and wins over the current name.
    // A line without one, as in the next case, takes the name passed in.
    EXPECT_EQ(installComment(q("ssh-ed25519 AAAA yendar@old-name"), q("yendar@new-name")), q("yendar@old-name"));
    EXPECT_EQ(installComment(q("ssh-ed25519 AAAA"), q("yendar@new-name")), q("yendar@new-name"));
}

// Pins the order in which a finished run is judged: a time-out first, then the script's own
// failure line, then the exit status, which spoils even an OK line. Without a failure line the
// reason is the first non-blank line of the error output, or the exit code if there is none.
TEST(ConnectorInstallTest, ReadsTheRunInItsOrder)
{
    auto timedOut = [](CommandResult r) {
        r.timedOut = true;
        return r;
    };
    const QString ok = q("YENDAR_INSTALL_OK 1 /home/dev/yendar fresh 1\n");
    const QString longLine(200, u'x');
    struct Case {
        CommandResult run;
        std::optional<QString> failure;
    };
    // The timed-out row also has status 143 and error text, and neither may show in the message.
    // The last row's 200 characters are cut to 120, so that a server's long output does not flood
    // it.
    const Case cases[] = {
        {ran(0, ok), std::nullopt},
        {ran(1, ok), q("服务器端安装失败：退出码 1")},
        {ran(1, q("YENDAR_INSTALL_FAIL 远程目录是符号链接\n")), q("服务器端安装失败：远程目录是符号链接")},
        {timedOut(ran(143, QString(), q("x\n"))), q("服务器端安装超时")},
        {ran(255, QString(), q("\n\n  \nssh: Could not resolve hostname\nsecond\n")),
         q("服务器端安装失败：ssh: Could not resolve hostname")},
        {ran(3, QString(), q("\n\r\n")), q("服务器端安装失败：退出码 3")},
        {ran(3, QString(), longLine), q("服务器端安装失败：") + longLine.left(120)},
    };
    for (const Case& c : cases) {
        const FlowResult<InstallScript::Result> r = Connector::installResult(c.run);
        if (c.failure) {
            ASSERT_FALSE(r.ok());
            EXPECT_EQ(r.error().message, *c.failure);
        } else {
            ASSERT_TRUE(r.ok());
            EXPECT_EQ(r.value(), (InstallScript::Result{1, q("/home/dev/yendar"), q("fresh"), 1}));
        }
    }
    // Status 0 is not enough: without a result line the install counts as failed.
    EXPECT_EQ(Connector::installResult(ran(0, q("nothing"))).error().message, q("服务器端安装失败：退出码 0"));
}

TEST(ConnectorInstallTest, ArgumentsAreTheProbesWithTheScriptCommand)
{
    const ServerAddress address{q("dev"), q("box"), 2222};
    const QStringList probe = Connector::probeArguments(address, q("dev"), q("/d/known_hosts"), q("jump"));
    const QStringList script = Connector::scriptArguments(address, q("dev"), 1234, q("/d/known_hosts"), q("jump"));
    // Leaves out the last argument, the remote command, which is the one place where the two lists
    // may differ. If a probe used other options, its success would say nothing about the install
    // that follows.
    EXPECT_EQ(script.mid(0, probe.size() - 1), probe.mid(0, probe.size() - 1));
    // The "--" ends the options, so a destination that begins with a dash cannot be read as one.
    EXPECT_EQ(script.mid(script.size() - 3), (QStringList{q("--"), q("dev@box"), q("head -c 1234 | bash")}));
    // No shared connection is used, so the login is a real one of its own, and batch mode makes
    // ssh fail instead of waiting for a prompt nobody sees.
    EXPECT_TRUE(script.contains(q("ControlPath=none")));
    EXPECT_TRUE(script.contains(q("BatchMode=yes")));

    Context context;
    context.ownSsh = [](const QStringList&, const QByteArray&, const TaskScope&) {
        // FAIL would return without a value, which a lambda returning CommandResult does not
        // allow, so the failure is added and an empty result handed back.
        ADD_FAILURE() << "ran without a login name";
        return CommandResult();
    };
    // Neither the address nor the separate argument names a user. The install must stop there,
    // because ssh would otherwise pick a login name by itself.
    const FlowResult<InstallScript::Result> none =
        Connector::install(ServerAddress{std::nullopt, q("box"), std::nullopt},
                           {q("~/yendar"), q("ssh-ed25519 AAAA yendar@m"), q("yendar@m")}, std::nullopt, {context});
    EXPECT_EQ(none.error().message, q("没有登录名"));
}
