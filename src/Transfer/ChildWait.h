#pragma once

#include "Core/CancelToken.h"

#include <chrono>
#include <optional>
#include <sys/types.h>
#include <vector>

// The one wait loop over a started child process, shared by the pipe runner (ChildProcess)
// and the password login's pseudo-terminal: a single poll over the owner's descriptors, the
// child's pidfd, the cancel token and the deadline. At the deadline or on cancel the child
// gets SIGTERM, and SIGKILL when it is still there after the kill grace; once it has exited
// the owner's descriptors are read for a short grace more (a grandchild may hold them open).
// The child is always reaped, also when the owner leaves early.
class ChildWait {
public:
    using Clock = std::chrono::steady_clock;

    // A descriptor that the loop watches for its owner.
    class Channel {
    public:
        virtual ~Channel() = default;
        // The descriptor; -1 once the owner is done with it.
        virtual int fd() const = 0;
        virtual short events() const = 0;
        virtual void ready(short revents) = 0;
        // The child has exited: what it would have read is of no use any more.
        virtual void childExited() {}
    };

    struct Limits {
        Clock::time_point deadline;
        std::chrono::milliseconds killGrace{3000};
        std::chrono::milliseconds exitGrace{300};
        // SIGKILL at the deadline itself, without asking first.
        bool killAtDeadline = false;
        // Signal the child's whole process group (it leads one), not the child alone.
        bool wholeGroup = false;
    };

    // What asked the child to end first.
    enum class Stop { none, cancelled, deadline, owner };

    ChildWait(pid_t pid, Limits limits, const CancelToken& cancel);
    // A child still there is killed and reaped.
    ~ChildWait();
    ChildWait(const ChildWait&) = delete;
    ChildWait& operator=(const ChildWait&) = delete;

    // Not owned; watched from the next turn of the loop on.
    void add(Channel& channel);
    // Blocks until the child has exited and every channel is done, or the exit grace is over.
    void run();

    // The owner ends the child (SIGTERM, then SIGKILL after the grace).
    void terminate();
    // Ends the child when it is still there at `when`, without counting as a stop.
    void endBy(Clock::time_point when);

    bool exited() const { return exitedAt_.has_value(); }
    // Asked to end, by whatever.
    bool stopping() const { return stop_ != Stop::none; }
    Stop firstStop() const { return stop_; }
    bool cancelled() const { return cancelled_; }
    // The deadline passed while the child still ran (also after a cancel).
    bool timedOut() const { return timedOut_; }
    // The exit status; 128 + the signal number when a signal ended it; -1 before it ended.
    int status() const;

    // A wait status as such an exit status.
    static int statusOf(int waitStatus);
    // Reaps `pid` if it has exited (or, with `block`, once it has); true when it is gone, also
    // when somebody else reaped it.
    static bool reaped(pid_t pid, int* waitStatus, bool block);

private:
    void signal(int number);
    void askToEnd();
    void kill();
    void reap(bool block);
    void stopFor(Stop why);
    Clock::time_point wakeAt() const;

    pid_t pid_;
    Limits limits_;
    CancelToken cancel_;
    int pidfd_ = -1;
    std::vector<Channel*> channels_;
    std::optional<Clock::time_point> killAt_;
    std::optional<Clock::time_point> endBy_;
    std::optional<Clock::time_point> exitedAt_;
    Stop stop_ = Stop::none;
    bool cancelled_ = false;
    bool timedOut_ = false;
    int waitStatus_ = 0;
};
