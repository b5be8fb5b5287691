#pragma once

#include <fcntl.h>
#include <unistd.h>

// One open file descriptor, closed when it goes.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : fd_(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }

    // A pipe whose ends are closed on exec; false (and errno) when none could be made.
    static bool makePipe(UniqueFd& readEnd, UniqueFd& writeEnd)
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return false;
        readEnd.reset(fds[0]);
        writeEnd.reset(fds[1]);
        return true;
    }

    void setNonBlocking() const { ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK); }

private:
    int fd_ = -1;
};
