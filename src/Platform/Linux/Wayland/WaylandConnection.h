#pragma once

#include <QByteArray>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

struct wl_display;
struct wl_registry_listener;

// A wayland-client connection of our own, apart from Qt's (the UI stays on XWayland), with a
// thread that reads and dispatches its events. Every request is made on that thread: other
// threads post work with run(), so the protocol objects never see two threads.
class WaylandConnection {
public:
    WaylandConnection() = default;
    ~WaylandConnection();
    WaylandConnection(const WaylandConnection&) = delete;
    WaylandConnection& operator=(const WaylandConnection&) = delete;

    // Connects to the named display (empty: WAYLAND_DISPLAY) and runs setup on the calling
    // thread before the event thread starts; false when either fails.
    bool open(const QByteArray& display, const std::function<bool(wl_display*)>& setup);
    // Stops the thread and closes the connection; `teardown` destroys the owner's protocol
    // objects once the event thread has ended.
    void close(const std::function<void()>& teardown = {});

    // Runs the task on the event thread (soon, in order); false when the thread is gone.
    bool run(std::function<void()> task);
    // Hands each global the compositor offers to the listener, and waits until all came; for a
    // setup, on its thread.
    static void readGlobals(wl_display* display, const wl_registry_listener& listener, void* data);

    // The connection still works: not closed by the compositor, no protocol error.
    bool alive() const { return alive_.load(); }

private:
    void loop();
    void drain();

    wl_display* display_ = nullptr;
    std::thread thread_;
    int wake_ = -1;
    std::atomic<bool> alive_{false};
    std::atomic<bool> stopping_{false};
    std::mutex mutex_;
    std::deque<std::function<void()>> tasks_;
};
