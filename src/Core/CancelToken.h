#pragma once

#include <memory>

// A shared cancellation flag for work that waits. Copies share one state. A cancel notifies
// at once, in the cancelling thread: a file descriptor becomes readable, so a poll loop wakes,
// and every linked token is cancelled too, so work that waits on several children stops them
// all without looking at the flag now and then.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // An eventfd that is readable once the token is cancelled; valid while any copy lives.
    int fd() const;
    // A new token that this one's cancel cancels as well (at once when this one already is);
    // cancelling the new token leaves this one alone.
    CancelToken linked() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
