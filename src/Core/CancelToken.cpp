#include "Core/CancelToken.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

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
    std::mutex mutex;
    // Held weakly: a linked token that nobody holds any more needs no cancel.
    std::vector<std::weak_ptr<State>> linked;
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
    std::vector<std::weak_ptr<State>> linked;
    {
        std::lock_guard lock(state_->mutex);
        linked.swap(state_->linked);
    }
    for (const std::weak_ptr<State>& weak : linked) {
        if (std::shared_ptr<State> state = weak.lock()) {
            CancelToken token;
            token.state_ = std::move(state);
            token.cancel();
        }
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

CancelToken CancelToken::linked() const
{
    CancelToken token;
    {
        std::lock_guard lock(state_->mutex);
        // The flag is read under the lock that cancel() takes before it walks the list: a
        // token linked now is either on the list it walks or sees the flag set.
        if (!state_->cancelled.load()) {
            auto& list = state_->linked;
            list.erase(std::remove_if(list.begin(), list.end(), [](const auto& weak) { return weak.expired(); }),
                       list.end());
            list.push_back(token.state_);
            return token;
        }
    }
    token.cancel();
    return token;
}
