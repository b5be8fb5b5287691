#pragma once

#include <memory>

// A shared cancellation flag for work that waits. Copies share one state. Besides the flag it
// offers a file descriptor that becomes readable on cancel, so a poll loop wakes at once.
class CancelToken {
public:
    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // An eventfd that is readable once the token is cancelled; valid while any copy lives.
    int fd() const;

private:
    struct State;
    std::shared_ptr<State> state_;
};
