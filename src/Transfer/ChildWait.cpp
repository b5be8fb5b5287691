/*
 * Waits on one child with a single poll loop and reaps it before the loop returns. Each turn of
 * run() first acts on what is due (cancel, deadline, endBy() time, kill grace), then polls the
 * pidfd, the token and the open channels until wakeAt(), then serves what woke it. Ending normally
 * takes two steps: askToEnd() sends SIGTERM and sets killAt_, and kill() follows at that time.
 * reap() sets exitedAt_, after which no signal is sent and only the exit grace counts.
 */
#include "Transfer/ChildWait.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using std::chrono::milliseconds;

int remainingMs(ChildWait::Clock::time_point until, ChildWait::Clock::time_point now)
{
    if (until <= now)
        return 0;
    // Rounded up, so that poll does not wake before the time is due: 2.3 ms left gives 3.
    const auto ms = std::chrono::ceil<milliseconds>(until - now).count();
    return static_cast<int>(std::min<long long>(ms, 1 << 30));
}

} // namespace

// `pid` must be a child of ours that has not been reaped. Where the kernel has no pidfd_open,
// pidfd_ is -1 and run() looks for the exit every 10 ms.
ChildWait::ChildWait(pid_t pid, Limits limits, const CancelToken& cancel)
    : pid_(pid), limits_(limits), cancel_(cancel), pidfd_(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)))
{
}

ChildWait::~ChildWait()
{
    if (!exitedAt_)
        kill();
    if (pidfd_ >= 0)
        ::close(pidfd_);
}

void ChildWait::add(Channel& channel)
{
    channels_.push_back(&channel);
}

int ChildWait::status() const
{
    return exitedAt_ ? statusOf(waitStatus_) : -1;
}

int ChildWait::statusOf(int waitStatus)
{
    // An exit with 3 gives 3; an end by SIGTERM (15) gives 143, by SIGKILL (9) 137.
    if (WIFEXITED(waitStatus))
        return WEXITSTATUS(waitStatus);
    if (WIFSIGNALED(waitStatus))
        return 128 + WTERMSIG(waitStatus);
    return -1;
}

bool ChildWait::reaped(pid_t pid, int* waitStatus, bool block)
{
    pid_t done;
    do {
        // Without `block` this gives 0 while the child still runs, which counts as not gone below.
        done = ::waitpid(pid, waitStatus, block ? 0 : WNOHANG);
    } while (done < 0 && errno == EINTR);
    // ECHILD: somebody else reaped it; it is gone either way.
    return done == pid || (done < 0 && errno == ECHILD);
}

void ChildWait::signal(int number)
{
    // A negative pid means the process group. If that fails, the child alone gets the signal.
    if (limits_.wholeGroup && ::kill(-pid_, number) == 0)
        return;
    ::kill(pid_, number);
}

void ChildWait::askToEnd()
{
    // A second reason does not move the kill time: with a grace of 3 s, a cancel at 1 s and a
    // deadline at 2 s, SIGKILL still comes at 4 s.
    if (exitedAt_ || killAt_)
        return;
    signal(SIGTERM);
    killAt_ = Clock::now() + limits_.killGrace;
}

void ChildWait::kill()
{
    if (exitedAt_)
        return;
    signal(SIGKILL);
    // Waits until the child is gone, which SIGKILL guarantees it cannot refuse.
    reap(true);
}

void ChildWait::reap(bool block)
{
    if (exitedAt_)
        return;
    if (reaped(pid_, &waitStatus_, block)) {
        // Starts the exit grace, and makes later calls of reap(), kill() and askToEnd() do
        // nothing.
        exitedAt_ = Clock::now();
        for (Channel* channel : channels_)
            channel->childExited();
    }
}

void ChildWait::stopFor(Stop why)
{
    // Only the first reason is kept; cancelled_ and timedOut_ record theirs separately.
    if (stop_ == Stop::none)
        stop_ = why;
}

void ChildWait::terminate()
{
    stopFor(Stop::owner);
    askToEnd();
}

void ChildWait::endBy(Clock::time_point when)
{
    // Several calls keep the earliest time.
    endBy_ = endBy_ ? std::min(*endBy_, when) : when;
}

// The next time at which run() has something to do by itself. Times already acted on are left out,
// or poll would get a time-out of 0 and the loop would spin until the kill. With killAt_ at 8 s
// and a deadline still to come at 5 s it gives 5 s; once that has passed, 8 s.
ChildWait::Clock::time_point ChildWait::wakeAt() const
{
    if (exitedAt_)
        return *exitedAt_ + limits_.exitGrace;
    Clock::time_point wake = killAt_ ? *killAt_ : limits_.deadline;
    if (!timedOut_)
        wake = std::min(wake, limits_.deadline);
    if (endBy_ && !killAt_)
        wake = std::min(wake, *endBy_);
    return wake;
}

void ChildWait::run()
{
    enum class Slot { channel, exited, cancel };
    for (;;) {
        const auto now = Clock::now();
        if (!exitedAt_) {
            // Looked at before any channel is served: a cancelled login types nothing more.
            if (cancel_.isCancelled() && !cancelled_) {
                cancelled_ = true;
                stopFor(Stop::cancelled);
                askToEnd();
            }
            // Also after a cancel: a child still there at the deadline ran into it.
            if (now >= limits_.deadline && !timedOut_) {
                timedOut_ = true;
                stopFor(Stop::deadline);
                if (limits_.killAtDeadline)
                    kill();
                else
                    askToEnd();
            }
            if (endBy_ && now >= *endBy_)
                askToEnd();
            if (killAt_ && now >= *killAt_)
                kill();
        }
        // Closed channels alone do not end the loop: it goes on until the child has exited.
        // Channels still open after that get the exit grace at most.
        const bool open = std::any_of(channels_.begin(), channels_.end(), [](const Channel* c) { return c->fd() >= 0; });
        if (exitedAt_ && (!open || now >= *exitedAt_ + limits_.exitGrace))
            break;

        std::vector<pollfd> fds;
        std::vector<std::pair<Slot, Channel*>> slots;
        // Left out after the exit, as it would stay readable and wake each poll at once.
        if (pidfd_ >= 0 && !exitedAt_) {
            fds.push_back({pidfd_, POLLIN, 0});
            slots.emplace_back(Slot::exited, nullptr);
        }
        if (!cancelled_ && !exitedAt_) {
            fds.push_back({cancel_.fd(), POLLIN, 0});
            slots.emplace_back(Slot::cancel, nullptr);
        }
        // Built anew each turn, since a channel may have closed its descriptor or want other
        // events by now.
        for (Channel* channel : channels_) {
            if (channel->fd() < 0)
                continue;
            fds.push_back({channel->fd(), channel->events(), 0});
            slots.emplace_back(Slot::channel, channel);
        }

        int timeout = remainingMs(wakeAt(), now);
        if (!exitedAt_ && pidfd_ < 0)
            timeout = std::min(timeout, 10); // no pidfd (old kernel): look now and then
        const int ready = ::poll(fds.data(), fds.size(), timeout);
        if (ready < 0 && errno != EINTR)
            break;

        for (size_t i = 0; ready > 0 && i < fds.size(); ++i) {
            if (fds[i].revents == 0)
                continue;
            switch (slots[i].first) {
            case Slot::exited:
                reap(false);
                break;
            case Slot::cancel:
                // Taken at the top of the next turn, before any channel is served again.
                break;
            case Slot::channel:
                // Asked before each channel, as the token may fire while another one is being
                // served; the next turn then acts on it.
                if (cancel_.isCancelled() && !cancelled_)
                    break;
                slots[i].second->ready(fds[i].revents);
                break;
            }
        }
        // Without a pidfd no event tells of the exit, so it is looked for after each poll.
        if (pidfd_ < 0)
            reap(false);
    }
    // poll itself failed: never leave a child or a zombie behind.
    kill();
}
