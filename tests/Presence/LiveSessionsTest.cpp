// Real ssh clients, started by the test and stopped by their pids, read through /proc.
#include "Presence/ProcessScanner.h"
#include "Platform/Linux/ProcProcessTable.h"
#include "Presence/SessionDetector.h"
#include "Storage/Paths.h"

#include "fixtures/QtPrinters.h"
#include "fixtures/TestEnv.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A socket that listens and never accepts: the kernel completes the connection, and ssh then
// waits for a greeting that never comes, so it stays in the table for as long as we like.
class SilentListener {
public:
    SilentListener() = default;
    ~SilentListener()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    bool listenTcp()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(fd_, 16) != 0
            || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        port_ = ntohs(address.sin_port);
        return true;
    }

    bool listenUnix(const QString& path)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray bytes = QFile::encodeName(path);
        if (fd_ < 0 || bytes.size() >= static_cast<qsizetype>(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, bytes.constData(), bytes.size());
        return ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 && ::listen(fd_, 16) == 0;
    }

    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// ssh runs: started through a shell so that the test process is not their parent (as for
// the user's own terminals), or directly as our own child (as the runner starts them).
class SshRuns {
public:
    ~SshRuns()
    {
        for (qint32 pid : sshPids_)
            ::kill(pid, SIGTERM);
        for (const auto& process : processes_) {
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }

    qint32 startDetached(const QStringList& sshArguments)
    {
        auto shell = std::make_unique<QProcess>();
        QStringList arguments{QStringLiteral("-c"),
                              QStringLiteral("\"$@\" </dev/null >/dev/null 2>&1 & echo $!; wait"),
                              QStringLiteral("sh"), QStringLiteral("ssh")};
        shell->start(QStringLiteral("/bin/sh"), arguments + sshArguments);
        if (!shell->waitForStarted() || !shell->waitForReadyRead(5000))
            return -1;
        const qint32 pid = shell->readLine().trimmed().toInt();
        shellOf.insert(pid, static_cast<qint32>(shell->processId()));
        processes_.push_back(std::move(shell));
        if (pid > 0)
            sshPids_.append(pid);
        return pid;
    }

    qint32 startChild(const QStringList& sshArguments)
    {
        auto child = std::make_unique<QProcess>();
        child->setStandardInputFile(QProcess::nullDevice());
        child->setStandardOutputFile(QProcess::nullDevice());
        child->setStandardErrorFile(QProcess::nullDevice());
        child->start(QStringLiteral("ssh"), sshArguments);
        if (!child->waitForStarted())
            return -1;
        const auto pid = static_cast<qint32>(child->processId());
        processes_.push_back(std::move(child));
        sshPids_.append(pid);
        return pid;
    }

    // The shell that started a detached run, by the run's pid.
    QHash<qint32, qint32> shellOf;

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
    QList<qint32> sshPids_;
};

// True once every pid is an ssh process of ours that has its own arguments (after exec).
bool allRunningAsSsh(const QList<qint32>& pids)
{
    const ProcProcessTable table;
    const QList<ProcessScanner::Info> ssh = ProcessScanner::processes(QStringLiteral("ssh"), ::getuid(), table);
    for (qint32 pid : pids) {
        const bool listed = std::any_of(ssh.begin(), ssh.end(), [pid](const auto& p) { return p.pid == pid; });
        const std::optional<QStringList> arguments = ProcessScanner::arguments(pid, table);
        if (!listed || !arguments || !arguments->last().endsWith(QStringLiteral("@127.0.0.1")))
            return false;
    }
    return true;
}

} // namespace

TEST(LiveSessionsTest, ListsTheUsersSshButNotOurOwn)
{
    SilentListener server;
    ASSERT_TRUE(server.listenTcp());
    const QString port = QString::number(server.port());

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    SilentListener control;
    const QString controlPath = dir.path() + QStringLiteral("/ctl");
    ASSERT_TRUE(control.listenUnix(controlPath));

    // Yendar's own configuration, where the runner's children and the shared master point.
    ASSERT_TRUE(Paths::ensure(TestEnv::dataDirectory()));
    const QString ownConfig = TestEnv::dataDirectory() + QStringLiteral("/ssh_config");
    {
        QFile file(ownConfig);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Host *\n  BatchMode yes\n");
    }

    const QStringList user{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                           QStringLiteral("BatchMode=yes"), QStringLiteral("-p"), port};
    SshRuns runs;
    const QList<qint32> pids{
        runs.startDetached(user + QStringList{QStringLiteral("tester@127.0.0.1")}),
        runs.startDetached(user + QStringList{QStringLiteral("tester@127.0.0.1")}),
        runs.startDetached({QStringLiteral("-F"), ownConfig, QStringLiteral("-p"), port, QStringLiteral("own@127.0.0.1")}),
        runs.startDetached({QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-O"), QStringLiteral("check"),
                            QStringLiteral("-S"), controlPath, QStringLiteral("-p"), port, QStringLiteral("ctl@127.0.0.1")}),
        runs.startChild(user + QStringList{QStringLiteral("child@127.0.0.1")}),
    };
    for (qint32 pid : pids)
        ASSERT_GT(pid, 0);

    QElapsedTimer waited;
    waited.start();
    while (!allRunningAsSsh(pids) && waited.elapsed() < TestEnv::neverMs)
        QThread::msleep(20);
    ASSERT_TRUE(allRunningAsSsh(pids)) << "the ssh clients did not start";

    QList<SSHSession> ours;
    for (const SSHSession& s : SessionDetector::activeSessions(static_cast<qint32>(::getpid()), ownConfig, ProcProcessTable())) {
        if (s.host == QStringLiteral("127.0.0.1") && s.port == server.port())
            ours.append(s);
    }
    // Every run was still there while the table was read, so each left out was left out by rule.
    ASSERT_TRUE(allRunningAsSsh(pids));

    ASSERT_EQ(ours.size(), 1) << (ours.isEmpty() ? std::string("none") : ours.last().address().toStdString());
    EXPECT_EQ(ours.first().user, std::optional<QString>(QStringLiteral("tester")));
    EXPECT_EQ(ours.first().address(), QStringLiteral("tester@127.0.0.1:") + port);
}

// The front terminal's process tree as /proc has it: the ssh run in one shell (a terminal's
// stand-in) is found under that shell only, and under the test process two levels up.
TEST(LiveSessionsTest, FindsTheSshUnderATerminalsProcess)
{
    SilentListener server;
    ASSERT_TRUE(server.listenTcp());
    const QString port = QString::number(server.port());
    const QStringList options{QStringLiteral("-F"), QStringLiteral("/dev/null"), QStringLiteral("-o"),
                              QStringLiteral("BatchMode=yes"), QStringLiteral("-p"), port};
    SshRuns runs;
    const qint32 first = runs.startDetached(options + QStringList{QStringLiteral("tester@127.0.0.1")});
    const qint32 second = runs.startDetached(options + QStringList{QStringLiteral("other@127.0.0.1")});
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    QElapsedTimer waited;
    waited.start();
    while (!allRunningAsSsh({first, second}) && waited.elapsed() < TestEnv::neverMs)
        QThread::msleep(20);
    ASSERT_TRUE(allRunningAsSsh({first, second})) << "the ssh clients did not start";

    const ProcProcessTable table;
    const QString ownConfig = QStringLiteral("/nonexistent/ssh_config");
    auto addresses = [&](qint32 ancestor) {
        QStringList found;
        for (const SSHSession& s : SessionDetector::sessionsUnder(ancestor, ownConfig, table)) {
            if (s.port == server.port())
                found << s.address();
        }
        found.sort();
        return found;
    };
    EXPECT_EQ(addresses(runs.shellOf.value(first)), QStringList{"tester@127.0.0.1:" + port});
    EXPECT_EQ(addresses(runs.shellOf.value(second)), QStringList{"other@127.0.0.1:" + port});
    EXPECT_EQ(addresses(static_cast<qint32>(::getpid())),
              QStringList({"other@127.0.0.1:" + port, "tester@127.0.0.1:" + port}));
    EXPECT_TRUE(addresses(first).isEmpty()) << "nothing runs under an ssh client";
    ASSERT_TRUE(allRunningAsSsh({first, second}));
}
