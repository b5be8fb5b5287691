/*
 * Starts the executable with posix_spawn and turns its output, exit, timeout or cancellation into
 * one CommandResult. run() opens the pipes, prepares arguments, environment and signal state,
 * spawns, and then closes its copies of the child's ends before entering the poll loop. The loop
 * normally ends once the child is reaped and both outputs are at end of file, or when the exit
 * grace is over. Progress is kept in locals of run(), so parallel runs do not mix their state; the
 * SIGPIPE setting is process-wide.
 */
#include "Transfer/SSHRunner.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Sole owner of a descriptor: copying is deleted because two owners would close the same number
// twice, and the second close could hit a descriptor opened in between. -1 means none.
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

// The existing status flags are read first because F_SETFL replaces the whole set.
void setNonBlocking(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// Our own writes to a pipe whose reader has gone must fail with EPIPE, not end the program.
void ignoreSigpipe()
{
    // The signal disposition belongs to the whole process, so setting it once is enough, and
    // call_once makes concurrent first runs wait until it is in place.
    static std::once_flag once;
    std::call_once(once, [] { ::signal(SIGPIPE, SIG_IGN); });
}

std::vector<QByteArray> childEnvironment()
{
    std::vector<QByteArray> env;
    for (char** e = environ; e && *e; ++e) {
        const QByteArray entry(*e);
        // Inherited values are left out rather than followed by a second entry, since with
        // duplicates the child might pick the first one.
        if (entry.startsWith("LC_ALL=") || entry.startsWith("SSH_ASKPASS_REQUIRE="))
            continue;
        env.push_back(entry);
    }
    env.emplace_back("LC_ALL=C");
    env.emplace_back("SSH_ASKPASS_REQUIRE=never");
    return env;
}

// One output pipe with what has been read from it. A closed fd marks the stream as finished, which
// the poll loop uses both to stop watching it and to decide when to end.
struct Stream {
    Fd fd;
    QByteArray bytes;
    bool overflowed = false;

    // Reads what is there; false at end of file or on error. Bytes past the cap are drained.
    bool readAvailable()
    {
        // The loop reads until EAGAIN, so the descriptor must be non-blocking; otherwise a quiet
        // child would hold up input, deadline and cancel handling.
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
            if (n > 0) {
                // With 1,048,000 bytes stored, room is 576: a read of 1,000 bytes appends 576 and
                // sets overflowed. Reading goes on past the cap so that the child does not block
                // on a full pipe.
                const qsizetype room = SSHRunner::outputCap - bytes.size();
                if (room > 0)
                    bytes.append(buffer, std::min<qsizetype>(room, n));
                overflowed = overflowed || n > room;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && errno == EAGAIN)
                return true;
            fd.reset();
            return false;
        }
    }
};

int remainingMs(Clock::time_point until, Clock::time_point now)
{
    if (until <= now)
        return 0;
    // Rounding up keeps poll from waking just before the moment and spinning with a zero timeout:
    // 0.4 ms left gives 1. The cap of 1 << 30 ms, about 12 days, keeps the value within int; the
    // loop simply computes the rest again after waking.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

} // namespace

SSHRunner::SSHRunner(QString executable) : executable_(std::move(executable)) {}

CommandResult SSHRunner::run(const QStringList& arguments, const std::optional<QByteArray>& input,
                             double timeoutSeconds, const CancelToken& cancel) const
{
    CommandResult result;
    if (cancel.isCancelled()) {
        result.cancelled = true;
        return result;
    }
    ignoreSigpipe();

    // The error number arrives by value, so later calls cannot change it through errno.
    // posix_spawn returns its error instead of setting errno, hence the parameter.
    auto launchFailure = [&](int error) {
        result.status = -1;
        result.stdErr = QStringLiteral("无法启动 ") + executable_ + QStringLiteral("：")
            + QString::fromLocal8Bit(std::strerror(error));
        return result;
    };

    Fd inRead, inWrite, outWrite, errWrite;
    Stream out, err;
    if (input) {
        if (!makePipe(inRead, inWrite))
            return launchFailure(errno);
    } else {
        inRead.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!inRead.valid())
            return launchFailure(errno);
    }
    if (!makePipe(out.fd, outWrite) || !makePipe(err.fd, errWrite))
        return launchFailure(errno);

    // The encoded path serves both as the file to execute and as argv[0]. argv and envp hold
    // pointers into argStore and envStore, so these must stay alive and unchanged until
    // posix_spawn returns.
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
    // The pipe ends were opened close-on-exec, but dup2 clears that flag on its copies, so
    // descriptors 0, 1 and 2 survive into the new program.
    posix_spawn_file_actions_adddup2(&actions, inRead.get(), 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
    // Whatever else this process holds open (other runs' pipes included) stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Ignored signals stay ignored across exec, so the child would inherit our ignored SIGPIPE.
    // The blocked mask is inherited too: with SIGTERM blocked, terminate() would have no effect
    // until SIGKILL.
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
    // The parent must drop its write ends, or the outputs would not reach end of file while it
    // holds them. Dropping the read end of the input lets a write fail with EPIPE once the child
    // side is closed.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (spawnError != 0)
        return launchFailure(spawnError);

    // A pidfd polls readable when the process ends. If the call fails, its -1 leaves pidfd invalid
    // and the loop falls back to waitpid at short intervals.
    Fd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    setNonBlocking(out.fd.get());
    setNonBlocking(err.fd.get());
    qsizetype written = 0;
    if (inWrite.valid()) {
        setNonBlocking(inWrite.get());
        // Empty input has nothing to write, so closing at once gives the child its end of file.
        if (input->isEmpty())
            inWrite.reset();
    }

    const auto start = Clock::now();
    const auto deadline = start + std::chrono::duration_cast<Clock::duration>(
                                      std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    std::optional<Clock::time_point> killAt;
    std::optional<Clock::time_point> exitedAt;
    bool watchCancel = true;
    int waitStatus = 0;

    // The first cause, deadline or cancel, fixes killAt; a later one does not extend the grace.
    // Nothing is signalled after reaping, when the pid may already belong to another process.
    auto terminate = [&] {
        if (exitedAt || killAt)
            return;
        ::kill(pid, SIGTERM);
        killAt = Clock::now() + std::chrono::milliseconds(killGraceMs_);
    };
    // Reaping records the time from which the exit grace runs, and drops the input pipe since the
    // child can no longer read it.
    auto reapIfExited = [&](bool block) {
        if (exitedAt)
            return;
        if (::waitpid(pid, &waitStatus, block ? 0 : WNOHANG) == pid) {
            exitedAt = Clock::now();
            pidfd.reset();
            inWrite.reset();
        }
    };

    for (;;) {
        const auto now = Clock::now();
        if (!exitedAt) {
            // Also after a cancel: a child still there at the deadline ran into it.
            if (now >= deadline && !result.timedOut) {
                result.timedOut = true;
                terminate();
            }
            if (killAt && now >= *killAt) {
                ::kill(pid, SIGKILL);
                // SIGKILL cannot be caught, so a blocking wait is used here to collect the child
                // before the loop goes on.
                reapIfExited(true);
            }
        }
        if (exitedAt && (!out.fd.valid() && !err.fd.valid()))
            break;
        if (exitedAt && now >= *exitedAt + std::chrono::milliseconds(exitGraceMs_))
            break;

        std::vector<pollfd> fds;
        // slots runs parallel to fds: slots[i] says what fds[i] is, as the set changes from round
        // to round.
        enum class Slot { input, output, error, exited, cancel };
        std::vector<Slot> slots;
        auto add = [&](int fd, short events, Slot slot) {
            fds.push_back({fd, events, 0});
            slots.push_back(slot);
        };
        if (inWrite.valid())
            add(inWrite.get(), POLLOUT, Slot::input);
        if (out.fd.valid())
            add(out.fd.get(), POLLIN, Slot::output);
        if (err.fd.valid())
            add(err.fd.get(), POLLIN, Slot::error);
        if (pidfd.valid())
            add(pidfd.get(), POLLIN, Slot::exited);
        // Once a cancel has been seen its descriptor is left out; if it stayed readable, every
        // poll would return at once.
        if (watchCancel && !exitedAt)
            add(cancel.fd(), POLLIN, Slot::cancel);

        // Sleep until the next moment that needs action. After a cancel at 9 s with a 10 s
        // deadline and 3 s grace, killAt is 12 s, but the loop still wakes at 10 s to record the
        // timeout.
        Clock::time_point wake = exitedAt ? *exitedAt + std::chrono::milliseconds(exitGraceMs_)
                                          : (killAt ? *killAt : deadline);
        if (!exitedAt && !result.timedOut)
            wake = std::min(wake, deadline);
        int timeout = remainingMs(wake, now);
        if (!exitedAt && !pidfd.valid())
            timeout = std::min(timeout, 10); // no pidfd (old kernel): look now and then
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;

        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            // Any bit counts, POLLHUP and POLLERR included: the read or write that follows then
            // meets the end of file or the error and closes the descriptor.
            const short revents = fds[i].revents;
            if (revents == 0)
                continue;
            switch (slots[i]) {
            case Slot::input: {
                // A pipe may take part of the data, so written marks where the next round
                // continues. EAGAIN and EINTR just mean trying again.
                const ssize_t n = ::write(inWrite.get(), input->constData() + written,
                                          static_cast<size_t>(input->size() - written));
                if (n > 0)
                    written += n;
                if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= input->size())
                    inWrite.reset(); // done, or the child closed its input: the rest is dropped
                break;
            }
            case Slot::output:
                out.readAvailable();
                break;
            case Slot::error:
                err.readAvailable();
                break;
            case Slot::exited:
                reapIfExited(false);
                break;
            case Slot::cancel:
                watchCancel = false;
                result.cancelled = true;
                terminate();
                break;
            }
        }
        if (!pidfd.valid())
            reapIfExited(false);
    }

    if (!exitedAt) { // poll itself failed: never leave a child or a zombie behind
        ::kill(pid, SIGKILL);
        reapIfExited(true);
    }
    // This also catches a cancel that came after the child's exit, so a result can be cancelled
    // and still carry a normal exit status.
    if (cancel.isCancelled())
        result.cancelled = true;
    // A death by signal is reported the way shells do it: SIGTERM (15) gives 143, SIGKILL (9)
    // gives 137.
    if (WIFEXITED(waitStatus))
        result.status = WEXITSTATUS(waitStatus);
    else if (WIFSIGNALED(waitStatus))
        result.status = 128 + WTERMSIG(waitStatus);
    result.stdOut = QString::fromUtf8(out.bytes);
    result.stdOutOverflowed = out.overflowed;
    result.stdErr = QString::fromUtf8(err.bytes);
    return result;
}
