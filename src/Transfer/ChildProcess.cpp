#include "Transfer/ChildProcess.h"

#include "Transfer/ChildWait.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

class Fd {
public:
    Fd() = default;
    explicit Fd(int fd) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

private:
    int fd_ = -1;
};

bool makePipe(Fd& readEnd, Fd& writeEnd)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0)
        return false;
    readEnd.reset(fds[0]);
    writeEnd.reset(fds[1]);
    return true;
}

void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Our own writes to a pipe whose reader has gone must fail with EPIPE, not end the program.
void ignoreSigpipe()
{
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        if (entry.startsWith("LC_ALL=") || entry.startsWith("SSH_ASKPASS_REQUIRE="))
            continue;
        env.push_back(entry);
    }
    env.emplace_back("LC_ALL=C");
    env.emplace_back("SSH_ASKPASS_REQUIRE=never");
    return env;
}

// The child's output or error: read as it comes, kept up to the cap, the rest drained.
class OutputStream : public ChildWait::Channel {
public:
    Fd pipe;
    QByteArray bytes;
    bool overflowed = false;

    int fd() const override { return pipe.get(); }
    short events() const override { return POLLIN; }
    void ready(short) override
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
            if (n > 0) {
                const qsizetype room = ChildProcess::outputCap - bytes.size();
                if (room > 0)
                    bytes.append(buffer, std::min<qsizetype>(room, n));
                overflowed = overflowed || n > room;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return;
            pipe.reset(); // end of file or an error
            return;
        }
    }
};

// The child's input: the bytes written as the pipe takes them, then the pipe closed.
class InputFeed : public ChildWait::Channel {
public:
    InputFeed(Fd& fd, const QByteArray& bytes) : fd_(fd), bytes_(bytes) {}

    int fd() const override { return fd_.get(); }
    short events() const override { return POLLOUT; }
    void ready(short) override
    {
        const ssize_t n = ::write(fd_.get(), bytes_.constData() + written_, static_cast<size_t>(bytes_.size() - written_));
        if (n > 0)
            written_ += n;
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written_ >= bytes_.size())
            fd_.reset(); // done, or the child closed its input: the rest is dropped
    }
    void childExited() override { fd_.reset(); }

private:
    Fd& fd_;
    const QByteArray& bytes_;
    qsizetype written_ = 0;
};

} // namespace

ChildProcess::ChildProcess(QString executable) : executable_(std::move(executable)) {}

ChildProcess::ChildProcess(QString executable, Graces graces) : executable_(std::move(executable)), graces_(graces) {}

ChildProcess ChildProcess::ssh()
{
    return ChildProcess(QStringLiteral("/usr/bin/ssh"));
}

CommandResult ChildProcess::run(const QStringList& arguments, const std::optional<QByteArray>& input,
                                double timeoutSeconds, const CancelToken& cancel) const
{
    CommandResult result;
    if (cancel.isCancelled()) {
        result.cancelled = true;
        return result;
    }
    ignoreSigpipe();

    auto launchFailure = [&](int error) {
        result.status = -1;
        result.stdErr = QStringLiteral("无法启动 ") + executable_ + QStringLiteral("：")
            + QString::fromLocal8Bit(std::strerror(error));
        return result;
    };

    Fd inRead, inWrite, outWrite, errWrite;
    OutputStream out, err;
    if (input) {
        if (!makePipe(inRead, inWrite))
            return launchFailure(errno);
    } else {
        inRead.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!inRead.valid())
            return launchFailure(errno);
    }
    if (!makePipe(out.pipe, outWrite) || !makePipe(err.pipe, errWrite))
        return launchFailure(errno);

    const QByteArray path = QFile::encodeName(executable_);
    std::vector<QByteArray> argStore;
    argStore.push_back(path);
    for (const QString& a : arguments)
        argStore.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argStore)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStore = childEnvironment();
    std::vector<char*> envp;
    for (QByteArray& e : envStore)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    // Whatever else this process holds open (other runs' pipes included) stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGHUP);
    sigset_t empty;
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // A new session: no controlling terminal, so nothing can ever prompt on one.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);

    pid_t pid = -1;
    const int spawnError = ::posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (spawnError != 0)
        return launchFailure(spawnError);

    ChildWait::Limits limits;
    limits.deadline = ChildWait::Clock::now()
        + std::chrono::duration_cast<ChildWait::Clock::duration>(
                          std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    limits.killGrace = graces_.kill;
    limits.exitGrace = graces_.exit;
    ChildWait wait(pid, limits, cancel);

    setNonBlocking(out.pipe.get());
    setNonBlocking(err.pipe.get());
    const QByteArray none;
    InputFeed feed(inWrite, input ? *input : none);
    if (inWrite.valid()) {
        setNonBlocking(inWrite.get());
        if (input->isEmpty())
            inWrite.reset();
    }
    wait.add(feed);
    wait.add(out);
    wait.add(err);
    wait.run();

    result.cancelled = wait.cancelled() || cancel.isCancelled();
    result.timedOut = wait.timedOut();
    result.status = wait.status();
    result.stdOut = QString::fromUtf8(out.bytes);
    result.stdOutOverflowed = out.overflowed;
    result.stdErr = QString::fromUtf8(err.bytes);
    return result;
}
