/*
 * Opens an X display and feeds its events to registered handlers from the Qt event loop. Both the
 * socket notifier and the dispatcher's aboutToBlock signal end in dispatchPending(), which drains
 * the queue. If the display cannot be opened, the constructor stops early: display_ stays null and
 * no notifier exists.
 */
#include "Platform/Linux/X11/XConnection.h"

#include "Platform/Linux/X11/XErrorTrap.h"

#include <QAbstractEventDispatcher>
#include <QSocketNotifier>
#include <QThread>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

XConnection::XConnection(const QByteArray& displayName, QObject* parent) : QObject(parent)
{
    display_ = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (display_ == nullptr)
        return;
    XErrorTrap::quietDisplay(display_);
    root_ = DefaultRootWindow(display_);
    int event = 0, error = 0, major = 0, minor = 0;
    hasXTest_ = XTestQueryExtension(display_, &event, &error, &major, &minor);

    notifier_ = new QSocketNotifier(ConnectionNumber(display_), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &XConnection::dispatchPending);
    // Round trips (grabs, property reads) can pull events into Xlib's queue without the
    // socket becoming readable again: look there before the event loop sleeps.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread())) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // QueuedAlready only counts what Xlib has in memory, without reading the socket or
            // flushing requests, so this check is cheap on every pass of the loop.
            if (XEventsQueued(display_, QueuedAlready) > 0)
                dispatchPending();
        });
    }
}

bool XConnection::reachable(const QByteArray& displayName)
{
    Display* display = XOpenDisplay(displayName.isEmpty() ? nullptr : displayName.constData());
    if (display == nullptr)
        return false;
    XCloseDisplay(display);
    return true;
}

XConnection::~XConnection()
{
    if (display_ == nullptr)
        return;
    // The notifier watches the connection's socket, so it goes before XCloseDisplay closes that
    // descriptor.
    delete notifier_;
    XErrorTrap::forgetDisplay(display_);
    XCloseDisplay(display_);
}

void XConnection::addHandler(const void* owner, EventHandler handler)
{
    handlers_.emplace_back(owner, std::move(handler));
}

void XConnection::removeHandlers(const void* owner)
{
    std::erase_if(handlers_, [owner](const auto& entry) { return entry.first == owner; });
}

void XConnection::dispatchPending()
{
    // A handler that gets back here returns at once; the outer loop delivers whatever is still
    // queued.
    if (display_ == nullptr || dispatching_)
        return;
    dispatching_ = true;
    while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        // Xlib caches the keyboard mapping; without this refresh, XKeysymToKeycode would go on
        // answering from the old keymap.
        if (event.type == MappingNotify)
            XRefreshKeyboardMapping(&event.xmapping);
        // A handler may add or remove handlers: walk a copy.
        const auto handlers = handlers_;
        for (const auto& [owner, handler] : handlers)
            handler(event);
    }
    dispatching_ = false;
}
