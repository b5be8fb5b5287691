#include "Core/CancelToken.h"

#include <atomic>
#include <cstdint>
#include <sys/eventfd.h>
#include <unistd.h>

struct CancelToken::State {
    State() : fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~State()
    {
        if (fd >= 0)
            ::close(fd);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    std::atomic<bool> cancelled{false};
    int fd;
};

CancelToken::CancelToken() : state_(std::make_shared<State>()) {}

void CancelToken::cancel() const
{
    if (state_->cancelled.exchange(true))
        return;
    if (state_->fd >= 0) {
        const std::uint64_t one = 1;
        [[maybe_unused]] const auto n = ::write(state_->fd, &one, sizeof one);
    }
}

bool CancelToken::isCancelled() const
{
    return state_->cancelled.load();
}

int CancelToken::fd() const
{
    return state_->fd;
}
