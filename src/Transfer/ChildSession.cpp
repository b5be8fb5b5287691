/*
 * Keeps one child running while its owner exchanges bytes and lines with it. send() only queues;
 * the queue is written inside turn(), the one poll step that nextLine(), running() and finish()
 * drive. turn() also collects output in outLines_ and error in errBytes_, and reaps the child,
 * which sets exited_. No thread works in between, so nothing moves until one of these is called.
 * finish() ends and reaps the child, and the destructor calls it if the child has not been reaped
 * yet.
 */
#include "Transfer/ChildSession.h"

#include "Transfer/ChildSpawn.h"
#include "Transfer/ChildWait.h"

#include <algorithm>
#include <optional>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <vector>

namespace {

int remainingMs(ChildSession::Clock::time_point until)
{
    const auto now = ChildSession::Clock::now();
    if (until <= now)
        return 0;
    // Rounded up: 0.4 ms left gives 1, where 0 would make the callers spin until the time is
    // reached. The cap, about 12 days, keeps the count within an int.
    const auto ms = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

} // namespace

std::unique_ptr<ChildSession> ChildSession::start(const QString& executable, const QStringList& arguments,
                                                  QString* failure)
{
    ChildSpawn::ignoreSigpipe();
    // The constructor is private, so make_unique cannot reach it.
    std::unique_ptr<ChildSession> session(new ChildSession);
    UniqueFd inRead, outWrite, errWrite;
    // The session dropped on failure still has pid_ -1, so its destructor only closes the pipes.
    auto fail = [&](int error) {
        if (failure)
            *failure = ChildSpawn::launchFailure(executable, error);
        return nullptr;
    };
    if (!UniqueFd::makePipe(inRead, session->input_) || !UniqueFd::makePipe(session->output_, outWrite)
        || !UniqueFd::makePipe(session->error_, errWrite))
        return fail(errno);
    const ChildSpawn::Started started =
        ChildSpawn::start(executable, arguments, inRead.get(), outWrite.get(), errWrite.get());
    if (started.pid < 0)
        return fail(started.error);
    // From here on, dropping the session ends the child.
    session->pid_ = started.pid;
    // Gives -1 where the kernel has no pidfd_open; turn() then looks for the exit every 10 ms.
    session->pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, started.pid, 0)));
    session->input_.setNonBlocking();
    session->output_.setNonBlocking();
    session->error_.setNonBlocking();
    return session;
}

ChildSession::~ChildSession()
{
    // Without a grace SIGTERM follows at once, but a child that ignores it can hold the destructor
    // up for about two seconds until SIGKILL.
    if (pid_ > 0 && !exited_)
        finish(std::chrono::milliseconds(0));
}

void ChildSession::send(const QByteArray& bytes)
{
    // Empty bytes must not be queued: writing them gives 0, which writeInput() takes for a closed
    // input and drops the whole queue.
    if (input_.valid() && !bytes.isEmpty())
        pending_.push_back(bytes);
}

int ChildSession::status() const
{
    return exited_ ? ChildWait::statusOf(waitStatus_) : -1;
}

void ChildSession::reap(bool block)
{
    if (exited_ || pid_ <= 0)
        return;
    if (ChildWait::reaped(pid_, &waitStatus_, block)) {
        exited_ = true;
        // The pidfd of an exited child stays readable and would wake every later poll at once.
        // Output and error stay open, as they may still hold the last lines.
        pidfd_.reset();
        input_.reset();
        pending_.clear();
    }
}

void ChildSession::writeInput()
{
    // Goes on until the queue is empty or the pipe is full. If the front has 10 bytes and 4 are
    // taken, pendingOffset_ is 4 and the next write starts there; the front is removed only when
    // the offset reaches its size.
    while (!pending_.empty() && input_.valid()) {
        const QByteArray& front = pending_.front();
        const ssize_t n = ::write(input_.get(), front.constData() + pendingOffset_,
                                  static_cast<size_t>(front.size() - pendingOffset_));
        if (n > 0) {
            pendingOffset_ += n;
            if (pendingOffset_ == front.size()) {
                pending_.pop_front();
                pendingOffset_ = 0;
            }
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        // The child closed its input: what it did not take is dropped.
        pending_.clear();
        pendingOffset_ = 0;
        input_.reset();
    }
}

void ChildSession::readOutput()
{
    // One read a turn: the lines it brings are taken before more is read.
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(output_.get(), buffer, sizeof buffer);
        if (n > 0) {
            outLines_.append(buffer, n);
            return;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        output_.reset(); // end of file or an error
        return;
    }
}

void ChildSession::readError()
{
    char buffer[8192];
    for (;;) {
        const ssize_t n = ::read(error_.get(), buffer, sizeof buffer);
        if (n > 0) {
            // Keeps only what still fits: with 65000 bytes held, a read of 8192 adds 536. Beyond
            // the cap the pipe is still drained, so the child does not block on its error.
            errBytes_.append(buffer, std::min<qsizetype>(n, std::max<qsizetype>(0, errorCap - errBytes_.size())));
            continue;
        }
        if (n < 0 && (errno == EINTR))
            continue;
        if (n < 0 && errno == EAGAIN)
            return;
        error_.reset();
        return;
    }
}

bool ChildSession::turn(Clock::time_point until, const CancelToken* cancel)
{
    enum class Slot { input, output, error, exited, cancel };
    std::vector<pollfd> fds;
    std::vector<Slot> slots;
    // Both lists grow together, so slots[i] tells what fds[i] stands for.
    auto watch = [&](int fd, short events, Slot slot) {
        fds.push_back({fd, events, 0});
        slots.push_back(slot);
    };
    // Watched only with bytes queued: a pipe with room is always writable and would end each poll
    // at once.
    if (input_.valid() && !pending_.empty())
        watch(input_.get(), POLLOUT, Slot::input);
    // Above the limit the output is left in the pipe, which fills and makes the child wait. The
    // check comes before the read, so up to 65535 bytes more than the limit can be held.
    if (output_.valid() && outLines_.held() < outputHeld)
        watch(output_.get(), POLLIN, Slot::output);
    if (error_.valid())
        watch(error_.get(), POLLIN, Slot::error);
    if (pidfd_.valid())
        watch(pidfd_.get(), POLLIN, Slot::exited);
    if (cancel)
        watch(cancel->fd(), POLLIN, Slot::cancel);

    int timeout = remainingMs(until);
    if (!exited_ && !pidfd_.valid())
        timeout = std::min(timeout, 10); // no pidfd (old kernel): look now and then
    const int ready = ::poll(fds.data(), fds.size(), timeout);
    if (ready < 0 && errno != EINTR)
        return false;
    // End of file also lands here: poll reports POLLHUP and POLLERR without being asked.
    for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
        if (fds[i].revents == 0)
            continue;
        switch (slots[i]) {
        case Slot::input:
            writeInput();
            break;
        case Slot::output:
            readOutput();
            break;
        case Slot::error:
            readError();
            break;
        case Slot::exited:
            reap(false);
            break;
        // Only ends the poll; nextLine() asks the token itself on its next pass.
        case Slot::cancel:
            break;
        }
    }
    if (!pidfd_.valid())
        reap(false);
    return ready != 0;
}

ChildSession::Next ChildSession::nextLine(QByteArray* line, Clock::time_point deadline, const CancelToken& cancel)
{
    // Once the child has exited, a master it left running may hold the output open: read on
    // for a short while only.
    std::optional<Clock::time_point> readUntil;
    for (;;) {
        // Lines already held come before any other outcome, so even a cancelled or late call still
        // hands them over.
        if (output_.valid() ? outLines_.take(line) : outLines_.takeRest(line))
            return Next::line;
        if (cancel.isCancelled())
            return Next::cancelled;
        // Set once a call, so output that keeps coming cannot stretch the 300 ms.
        if (exited_ && !readUntil)
            readUntil = Clock::now() + std::chrono::milliseconds(300);
        // Needs both: when the output ends first, the loop waits on for the exit, so status() is
        // known once this is returned.
        if (!output_.valid() && exited_)
            return Next::ended;
        if (readUntil && Clock::now() >= *readUntil) {
            // The next pass then takes what is left of the held output, and after that reports the
            // end.
            output_.reset();
            continue;
        }
        if (Clock::now() >= deadline)
            return Next::timedOut;
        turn(readUntil ? std::min(deadline, *readUntil) : deadline, &cancel);
    }
}

bool ChildSession::running()
{
    // A time already reached makes poll return at once, yet the turn still moves waiting bytes and
    // notices an exit, so the answer below is fresh.
    if (!exited_)
        turn(Clock::now(), nullptr);
    return !exited_ && output_.valid();
}

void ChildSession::finish(std::chrono::milliseconds grace)
{
    // End of file on its input is the child's first hint to end; queued bytes are given up.
    input_.reset();
    pending_.clear();
    pendingOffset_ = 0;
    auto waitUntil = [this](Clock::time_point until) {
        // turn() keeps reading while it waits, so a child writing its last output can get to its
        // exit as long as outputHeld is not reached.
        while (!exited_ && Clock::now() < until)
            turn(until, nullptr);
    };
    waitUntil(Clock::now() + grace);
    if (!exited_) {
        ::kill(pid_, SIGTERM);
        waitUntil(Clock::now() + std::chrono::seconds(2));
    }
    if (!exited_) {
        ::kill(pid_, SIGKILL);
        // May block, as SIGKILL cannot be caught or ignored.
        reap(true);
    }
}
