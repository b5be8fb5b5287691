/*
 * Runs one child to its end and reports what it wrote and how it ended. run() makes the pipes, has
 * ChildSpawn start the child on their far ends, then gives its own ends to one ChildWait loop as
 * channels: a feed for the input and a stream each for output and error. The loop calls ready() on
 * a channel when poll reports its descriptor. The result is filled from the streams and the wait
 * only after the loop has returned.
 */
#include "Transfer/ChildProcess.h"

#include "Transfer/ChildSpawn.h"
#include "Transfer/ChildWait.h"
#include "Transfer/UniqueFd.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace {

// The child's output or error: read as it comes, kept up to the cap, the rest drained.
class OutputStream : public ChildWait::Channel {
public:
    UniqueFd pipe;
    QByteArray bytes;
    bool overflowed = false;

    int fd() const override { return pipe.get(); }
    short events() const override { return POLLIN; }
    // Reads until the pipe is dry, so the descriptor must be non-blocking: a blocking read here
    // would hold up the whole wait loop, its deadline and cancel included.
    void ready(short) override
    {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(pipe.get(), buffer, sizeof buffer);
            if (n > 0) {
                // With 1048000 bytes held, room is 576: a read of 4096 keeps 576 and marks the
                // overflow. Later reads find room 0 and are thrown away, but still made, so the
                // child does not block on a full pipe.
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
    InputFeed(UniqueFd& fd, const QByteArray& bytes) : fd_(fd), bytes_(bytes) {}

    int fd() const override { return fd_.get(); }
    short events() const override { return POLLOUT; }
    void ready(short) override
    {
        // One write a turn: a short write moves written_ on, and the next turn sends the rest from
        // there.
        const ssize_t n = ::write(fd_.get(), bytes_.constData() + written_, static_cast<size_t>(bytes_.size() - written_));
        if (n > 0)
            written_ += n;
        // EAGAIN and EINTR leave the pipe open for another turn. After the last byte the close is
        // what gives the child its end of file.
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written_ >= bytes_.size())
            fd_.reset(); // done, or the child closed its input: the rest is dropped
    }
    // Input nobody will read must not keep the loop going for the exit grace.
    void childExited() override { fd_.reset(); }

private:
    // A reference to run()'s own descriptor, so a reset here closes that one.
    UniqueFd& fd_;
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
    ChildSpawn::ignoreSigpipe();

    auto launchFailure = [&](int error) {
        result.status = -1;
        result.stdErr = ChildSpawn::launchFailure(executable_, error);
        return result;
    };

    UniqueFd inRead, inWrite, outWrite, errWrite;
    OutputStream out, err;
    if (input) {
        if (!UniqueFd::makePipe(inRead, inWrite))
            return launchFailure(errno);
    } else {
        // Reads end at once here. inWrite stays invalid, so the feed added below has nothing to
        // watch.
        inRead.reset(::open("/dev/null", O_RDONLY | O_CLOEXEC));
        if (!inRead.valid())
            return launchFailure(errno);
    }
    if (!UniqueFd::makePipe(out.pipe, outWrite) || !UniqueFd::makePipe(err.pipe, errWrite))
        return launchFailure(errno);

    const ChildSpawn::Started started =
        ChildSpawn::start(executable_, arguments, inRead.get(), outWrite.get(), errWrite.get());
    // Our copies of the child's ends must go: with a write end still open here, reading would
    // never come to end of file, and with inRead open a write after the child closed its input
    // would not fail.
    inRead.reset();
    outWrite.reset();
    errWrite.reset();
    if (started.pid < 0)
        return launchFailure(started.error);
    const pid_t pid = started.pid;

    ChildWait::Limits limits;
    // A negative time-out counts as 0: the deadline is then already reached on the loop's first
    // turn, and the child is asked to end.
    limits.deadline = ChildWait::Clock::now()
        + std::chrono::duration_cast<ChildWait::Clock::duration>(
                          std::chrono::duration<double>(std::max(0.0, timeoutSeconds)));
    limits.killGrace = graces_.kill;
    limits.exitGrace = graces_.exit;
    ChildWait wait(pid, limits, cancel);

    out.pipe.setNonBlocking();
    err.pipe.setNonBlocking();
    // A named object, since the feed keeps a reference to its bytes and a temporary would be gone
    // before the loop runs.
    const QByteArray none;
    InputFeed feed(inWrite, input ? *input : none);
    if (inWrite.valid()) {
        inWrite.setNonBlocking();
        if (input->isEmpty())
            inWrite.reset();
    }
    wait.add(feed);
    wait.add(out);
    wait.add(err);
    wait.run();

    // The loop stops looking at the token once the child has exited, so it is asked again here: a
    // cancel during the last reads counts too.
    result.cancelled = wait.cancelled() || cancel.isCancelled();
    result.timedOut = wait.timedOut();
    result.status = wait.status();
    result.stdOut = QString::fromUtf8(out.bytes);
    result.stdOutOverflowed = out.overflowed;
    result.stdErr = QString::fromUtf8(err.bytes);
    return result;
}
