/*
 * Runs a Wayland connection with one thread that alternates between a task queue and the socket.
 * open() connects, runs the setup and only then starts loop(); run() queues a task under the mutex
 * and wakes the loop through an eventfd. close() sets the stop flag, wakes the loop the same way,
 * joins the thread and runs the teardown before it disconnects.
 */
#include "Platform/Linux/Wayland/WaylandConnection.h"

#include <wayland-client.h>

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

WaylandConnection::~WaylandConnection()
{
    close();
}

bool WaylandConnection::open(const QByteArray& display, const std::function<bool(wl_display*)>& setup)
{
    if (display_ != nullptr)
        return false;
    display_ = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (display_ == nullptr)
        return false;
    wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wake_ < 0 || !setup(display_)) {
        if (wake_ >= 0)
            ::close(wake_);
        wake_ = -1;
        wl_display_disconnect(display_);
        display_ = nullptr;
        return false;
    }
    alive_ = true;
    stopping_ = false;
    thread_ = std::thread([this] { loop(); });
    return true;
}

void WaylandConnection::close(const std::function<void()>& teardown)
{
    if (display_ == nullptr)
        return;
    stopping_ = true;
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    if (thread_.joinable())
        thread_.join();
    // The event thread has ended: what is left runs here, alone.
    drain();
    if (teardown)
        teardown();
    wl_display_disconnect(display_);
    display_ = nullptr;
    ::close(wake_);
    wake_ = -1;
    alive_ = false;
}

void WaylandConnection::readGlobals(wl_display* display, const wl_registry_listener& listener, void* data)
{
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, data);
    // The roundtrip returns once the server has answered everything sent before it, so the
    // listener has seen the globals before the registry goes.
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
}

bool WaylandConnection::run(std::function<void()> task)
{
    if (!alive_ || stopping_)
        return false;
    {
        std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
    }
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = ::write(wake_, &one, sizeof one);
    return true;
}

void WaylandConnection::loop()
{
    const int fd = wl_display_get_fd(display_);
    while (!stopping_) {
        drain();
        // A read can be prepared only while the event queue is empty, so pending events are
        // dispatched first.
        while (wl_display_prepare_read(display_) != 0) {
            if (wl_display_dispatch_pending(display_) < 0)
                break;
        }
        // Requests from tasks and handlers are only buffered until this flush. EAGAIN means a full
        // socket, and the remainder stays buffered.
        if (wl_display_flush(display_) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display_);
            break;
        }
        pollfd fds[2] = {{fd, POLLIN, 0}, {wake_, POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) {
            wl_display_cancel_read(display_);
            if (errno == EINTR)
                continue;
            break;
        }
        if (fds[1].revents & POLLIN) {
            // One read resets the counter: three run() calls may add up to 3 and still cost a
            // single wake-up, as drain() takes the whole queue.
            uint64_t count = 0;
            [[maybe_unused]] const ssize_t n = ::read(wake_, &count, sizeof count);
        }
        if (fds[0].revents & (POLLIN | POLLERR | POLLHUP)) {
            if (wl_display_read_events(display_) < 0)
                break;
        } else {
            wl_display_cancel_read(display_);
        }
        if (wl_display_dispatch_pending(display_) < 0)
            break;
    }
    alive_ = false;
    // Tasks posted before the end still run: they may hold a pipe that a reader waits on.
    drain();
}

void WaylandConnection::drain()
{
    std::deque<std::function<void()>> tasks;
    {
        // Swapping lets the tasks run without the lock, so a task may itself call run().
        std::lock_guard lock(mutex_);
        tasks.swap(tasks_);
    }
    for (auto& task : tasks)
        task();
}
