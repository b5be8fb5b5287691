#include "Servers/Connector.h"

#include "Storage/Paths.h"
#include "Core/WaitPool.h"
#include "Transfer/ChildProcess.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <thread>
#include <map>
#include <mutex>

namespace {

QString q(const char* text)
{
    return QString::fromUtf8(text);
}

ServerAddress address(const char* text)
{
    return *ServerAddress::parse(q(text)).address;
}

const QStringList fixedHead{
    q("-T"),
    q("-o"), q("BatchMode=yes"),
    q("-o"), q("IdentitiesOnly=yes"),
    q("-o"), q("ConnectTimeout=8"),
    q("-o"), q("ConnectionAttempts=1"),
    q("-o"), q("PasswordAuthentication=no"),
    q("-o"), q("KbdInteractiveAuthentication=no"),
    q("-o"), q("NumberOfPasswordPrompts=0"),
    q("-o"), q("StrictHostKeyChecking=accept-new"),
};
const QStringList fixedTail{
    q("-o"), q("ClearAllForwardings=yes"),
    q("-o"), q("ControlMaster=no"),
    q("-o"), q("ControlPath=none"),
    q("-o"), q("LogLevel=ERROR"),
};

// A scripted ssh: per login name, how long it takes and what it answers. It honours the
// cancel token like the real runner and records what ran.
class FakeSsh {
public:
    struct Answer {
        int delayMs = 0;
        int status = 0;
        QString out;
        QString err;
    };

    std::map<QString, Answer> answers;

    Connector::RunFunction function()
    {
        return [this](const QStringList& arguments, double, const CancelToken& cancel) {
            const QString login = arguments.at(arguments.indexOf(q("--")) + 1);
            const QString user = login.section(u'@', 0, 0);
            const Answer answer = answers.count(user) ? answers.at(user) : Answer{0, 255, {}, q("Permission denied")};
            {
                std::lock_guard lock(mutex);
                started.append(user);
                maxRunning = std::max(maxRunning, ++running);
            }
            QElapsedTimer t;
            t.start();
            CommandResult result;
            while (t.elapsed() < answer.delayMs && !cancel.isCancelled())
                QThread::msleep(2);
            if (cancel.isCancelled()) {
                result.status = 143;
                result.cancelled = true;
            } else {
                result.status = answer.status;
                result.stdOut = answer.out;
                result.stdErr = answer.err;
            }
            std::lock_guard lock(mutex);
            --running;
            ended.append(user);
            if (result.cancelled)
                cancelled.append(user);
            return result;
        };
    }

    // `ssh -G` answers with `dumped` (nothing: no answer) and records what it was asked.
    UserSsh userSsh(const QString& configPath)
    {
        UserSsh ssh;
        ssh.program = q("/usr/bin/ssh");
        ssh.configFile = configPath;
        ssh.dump = [this](const QStringList& arguments, const CancelToken&) -> std::optional<SSHConfigDump> {
            std::lock_guard lock(mutex);
            dumpsAsked.append(arguments);
            return dumped ? std::optional(SSHConfigDump::read(*dumped)) : std::nullopt;
        };
        return ssh;
    }

    Connector::ProbeContext context(const QString& configPath = q("/nonexistent/config"))
    {
        return {function(), userSsh(configPath), q("localme"), q("/data/known_hosts")};
    }

    std::optional<QString> dumped;
    QList<QStringList> dumpsAsked;

    std::mutex mutex;
    QStringList started;
    QStringList ended;
    QStringList cancelled;
    int running = 0;
    int maxRunning = 0;
};

const FakeSsh::Answer ok(int delay, const char* host = "web-1")
{
    return {delay, 0, q("yendar-probe-ok\n") + q(host) + q("\n"), {}};
}
const FakeSsh::Answer denied(int delay)
{
    return {delay, 255, {}, q("ubuntu@h: Permission denied (publickey).\r\n")};
}

// The user's ssh configuration with this text, in `dir`; its path.
QString writeConfig(const QTemporaryDir& dir, const char* text)
{
    const QString path = dir.filePath(q("config"));
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(text);
    return path;
}

struct Probe {
    Connector::Report report;
    QStringList logLines;
};

Probe runProbe(FakeSsh& fake, const char* addr, std::optional<QString> knownUser = std::nullopt,
               const CancelToken& cancel = CancelToken(), const QString& config = q("/nonexistent/config"))
{
    Probe p;
    p.report = Connector::probe(address(addr), knownUser, std::nullopt,
                                {11, cancel, [&](const QString& line) { p.logLines << line; }}, fake.context(config));
    return p;
}

} // namespace

TEST(ConnectorTest, ProbeArgumentsWordForWord)
{
    const QString known = q("/home/u/.local/share/Yendar/known_hosts");
    const QString knownOption = q("UserKnownHostsFile=\"/home/u/.local/share/Yendar/known_hosts\" ~/.ssh/known_hosts");
    struct Case {
        const char* name;
        const char* address;
        std::optional<QString> jump;
        QString knownHosts;
        QStringList middle; // between the fixed options and "--"
        QString knownOption;
    };
    const Case cases[] = {
        {"no port, no jump", "web.example.com", {}, known, {}, knownOption},
        {"port 22 is written", "web.example.com:22", {}, known, {q("-p"), q("22")}, knownOption},
        {"jump host with a port", "web.example.com", q(" u@j.example.com:2222 "), known,
         {q("-J"), q("u@j.example.com:2222")}, knownOption},
        {"IPv6 jump host in brackets", "web.example.com:2200", q("[2001:db8::7]:2222"), known,
         {q("-p"), q("2200"), q("-J"), q("[2001:db8::7]:2222")}, knownOption},
        {"unparsable jump host left out", "web.example.com", q("bad host!"), known, {}, knownOption},
        {"blank jump host", "web.example.com", q("   "), known, {}, knownOption},
        {"data folder with a blank", "web.example.com", {}, q("/home/u/My Data/Yendar/known_hosts"), {},
         q("UserKnownHostsFile=\"/home/u/My Data/Yendar/known_hosts\" ~/.ssh/known_hosts")},
        {"data folder with % and a quote", "web.example.com", {}, q("/d/50%\"x/known_hosts"), {},
         q("UserKnownHostsFile=\"/d/50%%\\\"x/known_hosts\" ~/.ssh/known_hosts")},
    };
    for (const Case& c : cases) {
        const QStringList expected = fixedHead + QStringList{q("-o"), c.knownOption} + fixedTail + c.middle
            + QStringList{q("--"), q("deploy@web.example.com"), q("echo yendar-probe-ok; hostname")};
        EXPECT_EQ(Connector::probeArguments(address(c.address), q("deploy"), c.knownHosts, c.jump), expected) << c.name;
    }
    // The address's own user is not used; the login name argument is.
    EXPECT_EQ(Connector::probeArguments(address("root@h"), q("deploy"), known, {}).at(fixedHead.size() + 2 + fixedTail.size() + 1),
              q("deploy@h"));
    EXPECT_EQ(Connector::jumpArguments(std::nullopt), QStringList{});
    EXPECT_EQ(Connector::jumpArguments(q("U@J:2222")), (QStringList{q("-J"), q("U@J:2222")}));
}

TEST(ConnectorTest, SshReadsTheArgumentsBackAsMeant)
{
    // ssh -G prints the configuration it would use: the quoted data folder comes back whole.
    const QStringList args = Connector::probeArguments(address("127.0.0.1:2222"), q("deploy"),
                                                       q("/tmp/My Data/50%\"x\\y/known_hosts"), q("[::1]:2200"));
    QStringList withG = args;
    withG.insert(args.indexOf(q("--")), q("-G"));
    withG.insert(0, q("/dev/null"));
    withG.insert(0, q("-F"));
    QProcess ssh;
    ssh.start(q("/usr/bin/ssh"), withG);
    ASSERT_TRUE(ssh.waitForFinished(TestEnv::neverMs));
    const QString out = QString::fromUtf8(ssh.readAllStandardOutput());
    // The user's own file follows ours, "~" being the passwd home.
    EXPECT_TRUE(out.contains(q("\nuserknownhostsfile /tmp/My Data/50%\"x\\y/known_hosts ") + TestEnv::localSystem().homeDirectory
                             + q("/.ssh/known_hosts\n")))
        << out.toStdString();
    EXPECT_TRUE(out.contains(q("\nproxyjump [::1]:2200\n"))) << out.toStdString();
    EXPECT_TRUE(out.contains(q("\nuser deploy\n")));
    EXPECT_TRUE(out.contains(q("\nport 2222\n")));
}

TEST(ConnectorTest, CandidatesAndLogLines)
{
    FakeSsh fake;
    TestEnv::markLog();
    const Probe p = runProbe(fake, "127.0.0.1");
    EXPECT_EQ(p.report.triedUsers, (QStringList{q("ubuntu"), q("root"), q("ec2-user"), q("admin")}));
    EXPECT_TRUE(TestEnv::logSinceMark().contains(q("探测 127.0.0.1：候选 ubuntu → root → ec2-user → admin")))
        << TestEnv::logSinceMark().toStdString();
    EXPECT_EQ(p.logLines.size(), 4);
    EXPECT_TRUE(p.logLines.contains(q("  ubuntu：钥匙不对")));
    EXPECT_FALSE(p.report.ok);
    EXPECT_EQ(p.report.failure,
              (FailureSummary{q("试了 ubuntu、root、ec2-user、admin 都登录不上（再多试会被服务器当成攻击封掉），填一下你平时用的"), true}));
    EXPECT_EQ(p.report.perUser.size(), 4);
    EXPECT_LE(fake.maxRunning, 2);
    EXPECT_EQ(fake.started.first(), q("ubuntu"));

    // The user's configuration names the user first.
    QTemporaryDir dir;
    const QString config = writeConfig(dir, "Host 127.0.0.*\n  User deploy\n");
    FakeSsh second;
    second.answers[q("deploy")] = ok(0);
    const Probe withConfig = runProbe(second, "127.0.0.1:2222", std::nullopt, CancelToken(), config);
    EXPECT_EQ(withConfig.report.triedUsers, (QStringList{q("deploy"), q("ubuntu"), q("root"), q("ec2-user")}));
    EXPECT_TRUE(withConfig.report.ok);
    EXPECT_EQ(second.started, QStringList{q("deploy")});
}

// A login name that only ssh itself finds (an Include or a Match of the user's) is tried first;
// ssh's own default, the local login name, is no configured name. The file's Host blocks still
// go first, and a name that is given asks nothing.
TEST(ConnectorTest, TheLoginNameOfAnIncludeOrMatchIsTriedFirst)
{
    struct Case {
        const char* name;
        std::optional<QString> dumped;
        QStringList tried;
    };
    const QStringList defaults{q("ubuntu"), q("root"), q("ec2-user"), q("admin")};
    const Case cases[] = {
        {"from ssh", q("user deploy\nhostname 10.0.0.5\nport 22\n"), {q("deploy"), q("ubuntu"), q("root"), q("ec2-user")}},
        {"ssh's default", q("user localme\nhostname devbox\n"), defaults},
        {"not a login name", q("user -oProxyCommand=x\n"), defaults},
        {"no answer", std::nullopt, defaults},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSsh fake;
        fake.dumped = c.dumped;
        const Probe p = runProbe(fake, "devbox");
        EXPECT_EQ(p.report.triedUsers, c.tried);
        EXPECT_EQ(fake.dumpsAsked, (QList<QStringList>{{q("--"), q("devbox")}}));
    }

    QTemporaryDir dir;
    const QString config = writeConfig(dir, "Host devbox\n  User fromfile\n");
    FakeSsh file;
    file.dumped = q("user deploy\n");
    EXPECT_EQ(runProbe(file, "devbox", std::nullopt, CancelToken(), config).report.triedUsers.first(), q("fromfile"));
    EXPECT_TRUE(file.dumpsAsked.isEmpty());

    FakeSsh named;
    named.dumped = q("user deploy\n");
    EXPECT_EQ(runProbe(named, "devbox", q("alice")).report.triedUsers, QStringList{q("alice")});
    EXPECT_TRUE(named.dumpsAsked.isEmpty());
}

TEST(ConnectorTest, AnExplicitOrKnownUserGivesOneChild)
{
    for (const auto& [addr, known] : std::vector<std::pair<const char*, std::optional<QString>>>{
             {"alice@h", std::nullopt}, {"h", q("alice")}, {"alice@h", q("bob")}}) {
        FakeSsh fake;
        const Probe p = runProbe(fake, addr, known);
        EXPECT_EQ(fake.started, QStringList{q("alice")}) << addr;
        EXPECT_EQ(p.report.triedUsers, QStringList{q("alice")});
        EXPECT_EQ(p.report.failure, (FailureSummary{q("用 alice 登录被拒绝（钥匙不对）"), true}));
    }
    FakeSsh blank;
    runProbe(blank, "h", q("  "));
    EXPECT_EQ(blank.started.size(), 4);
}

TEST(ConnectorTest, AnEarlierCandidateWinsOverALaterSuccess)
{
    // ubuntu refused, root still running, ec2-user through: the probe waits for root.
    for (bool rootWorks : {true, false}) {
        FakeSsh fake;
        fake.answers[q("ubuntu")] = denied(0);
        // Generous delays: the order must hold on a loaded machine too.
        fake.answers[q("root")] = rootWorks ? ok(1500, "root-host") : denied(1500);
        fake.answers[q("ec2-user")] = ok(0, "ec2-host");
        fake.answers[q("admin")] = denied(10000);
        const Probe p = runProbe(fake, "h");
        ASSERT_TRUE(p.report.ok);
        EXPECT_EQ(p.report.user, rootWorks ? q("root") : q("ec2-user"));
        EXPECT_EQ(p.report.hostname, rootWorks ? q("root-host") : q("ec2-host"));
        // root and ec2-user start together, in either order; each child runs on a thread of
        // its own, so on a loaded machine admin (started when ec2-user ended) may note its
        // start before root does.
        EXPECT_EQ(fake.started.first(), q("ubuntu"));
        QStringList rest = fake.started.mid(1);
        rest.sort();
        EXPECT_EQ(rest, (QStringList{q("admin"), q("ec2-user"), q("root")}));
        EXPECT_LT(fake.ended.indexOf(q("ec2-user")), fake.ended.indexOf(q("root")));
        // admin was started when ec2-user ended, and cancelled at the decision.
        EXPECT_EQ(fake.started.size(), 4);
        EXPECT_EQ(fake.cancelled, QStringList{q("admin")});
        EXPECT_FALSE(p.report.perUser.contains(q("admin")));
        EXPECT_LE(fake.maxRunning, 2);
    }
}

TEST(ConnectorTest, ANetworkAnswerEndsAtOnce)
{
    FakeSsh fake;
    fake.answers[q("ubuntu")] = {0, 255, {}, q("ssh: connect to host 10.0.0.9 port 22: Connection refused\r\n")};
    const Probe p = runProbe(fake, "10.0.0.9");
    EXPECT_EQ(fake.started, QStringList{q("ubuntu")});
    EXPECT_EQ(p.report.failure, (FailureSummary{q("连不上服务器：端口拒绝连接（sshd 没开或端口不对）"), false}));
    EXPECT_EQ(p.report.triedUsers.size(), 4);

    // A host-key answer from the second phase cancels the sibling still running.
    FakeSsh second;
    second.answers[q("ubuntu")] = denied(0);
    second.answers[q("root")] = {0, 255, {}, q("Host key verification failed.\r\n")};
    // Uncancelled, it would answer only after the minute that stands for never.
    second.answers[q("ec2-user")] = ok(TestEnv::neverMs);
    const Probe p2 = runProbe(second, "h");
    EXPECT_EQ(p2.report.failure, (FailureSummary{q("服务器指纹有问题：主机密钥变了或校验失败"), false}));
    EXPECT_EQ(second.cancelled, QStringList{q("ec2-user")});
}

TEST(ConnectorTest, CancelledChildrenAreAwaited)
{
    FakeSsh fake;
    fake.answers[q("ubuntu")] = denied(0);
    fake.answers[q("root")] = ok(50);
    fake.answers[q("ec2-user")] = ok(TestEnv::neverMs);
    const Probe p = runProbe(fake, "h");
    EXPECT_EQ(p.report.user, q("root"));
    // Every child that started had ended when the probe returned.
    std::lock_guard lock(fake.mutex);
    EXPECT_EQ(fake.running, 0);
    EXPECT_EQ(fake.ended.size(), fake.started.size());
    EXPECT_EQ(fake.cancelled, QStringList{q("ec2-user")});
    EXPECT_GE(p.report.elapsed, 0.04);
}

TEST(ConnectorTest, CancellingTheProbeCancelsItsChildren)
{
    FakeSsh fake;
    fake.answers[q("ubuntu")] = ok(TestEnv::neverMs);
    CancelToken cancel;
    // Cancelled once the first try runs (a cancel before it would start nothing).
    QThread* canceller = QThread::create([cancel, &fake] {
        for (;;) {
            {
                std::lock_guard lock(fake.mutex);
                if (!fake.started.isEmpty())
                    break;
            }
            QThread::msleep(2);
        }
        cancel.cancel();
    });
    canceller->start();
    const Probe p = runProbe(fake, "h", std::nullopt, cancel);
    canceller->wait();
    delete canceller;
    EXPECT_EQ(fake.started, QStringList{q("ubuntu")});
    EXPECT_EQ(fake.cancelled, QStringList{q("ubuntu")});
    EXPECT_FALSE(p.report.ok);
    EXPECT_EQ(p.report.failure, (FailureSummary{q("连接失败：已取消"), false}));
    EXPECT_EQ(p.logLines, QStringList{q("  ubuntu：已取消")});
}

TEST(ConnectorTest, MoreProbesThanPoolThreadsAllFinish)
{
    // Every probe holds a pool thread while its children run; children queued behind the
    // probes on the same pool would never start.
    const int probes = WaitPool::instance()->maxThreadCount() + 4;
    FakeSsh fake;
    fake.answers[q("ubuntu")] = denied(5);
    fake.answers[q("root")] = ok(5);
    std::atomic<int> succeeded = 0;
    std::atomic<int> finished = 0;
    std::vector<QFuture<void>> running;
    for (int i = 0; i < probes; ++i) {
        running.push_back(QtConcurrent::run(WaitPool::instance(), [&] {
            const Connector::Report report =
                Connector::probe(address("h"), std::nullopt, std::nullopt, {11, CancelToken(), {}}, fake.context());
            if (report.ok && report.user == q("root"))
                ++succeeded;
            ++finished;
        }));
    }
    // A deadlock guard, not a speed goal: the probes take milliseconds each.
    QElapsedTimer t;
    t.start();
    while (finished < probes && t.elapsed() < 60000)
        QThread::msleep(10);
    ASSERT_EQ(finished, probes) << "probes stuck waiting for their children";
    for (QFuture<void>& probe : running)
        probe.waitForFinished();
    EXPECT_EQ(succeeded, probes);
}

// The tries are real children (in place of ssh, one that waits): a cancel of the probe reaches
// every running try's token before cancel() returns, and each child ends on it, long before its
// own deadline.
TEST(ConnectorTest, ACancelWakesTheProbeAndItsWaitingTriesAtOnce)
{
    std::mutex mutex;
    std::vector<CancelToken> tokens;
    std::vector<CommandResult> results;
    Connector::ProbeContext context;
    context.run = [&](const QStringList&, double timeout, const CancelToken& cancel) {
        {
            std::lock_guard lock(mutex);
            tokens.push_back(cancel);
        }
        // In place of ssh: a child that waits until it is ended.
        const CommandResult result =
            ChildProcess(q("/bin/sh")).run({q("-c"), q("exec sleep 30")}, std::nullopt, timeout, cancel);
        std::lock_guard lock(mutex);
        results.push_back(result);
        return result;
    };
    context.userSsh = UserSsh{q("/usr/bin/ssh"), q("/nonexistent/config"),
                              [](const QStringList&, const CancelToken&) { return std::optional<SSHConfigDump>(); }};
    context.localUser = q("localme");
    context.appKnownHosts = q("/data/known_hosts");

    CancelToken cancel;
    QFuture<Connector::Report> probe = QtConcurrent::run(WaitPool::instance(), [&] {
        return Connector::probe(address("h"), std::nullopt, std::nullopt, {60, cancel, {}}, context);
    });
    ASSERT_TRUE(TestEnv::runEventsUntil([&] {
        std::lock_guard lock(mutex);
        return !tokens.empty();
    }, TestEnv::neverMs));
    std::this_thread::sleep_for(std::chrono::milliseconds(200)); // the child is up and waiting

    cancel.cancel();
    {
        std::lock_guard lock(mutex);
        ASSERT_EQ(tokens.size(), 1u) << "the first candidate runs alone";
        EXPECT_TRUE(tokens.front().isCancelled()) << "the try's token is cancelled as cancel() returns";
    }

    const Connector::Report report = probe.result();
    EXPECT_FALSE(report.ok);
    EXPECT_EQ(report.perUser.size(), 1);
    std::lock_guard lock(mutex);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_TRUE(results.front().cancelled);
    EXPECT_FALSE(results.front().timedOut);
    EXPECT_EQ(results.front().status, 128 + SIGTERM);
}
