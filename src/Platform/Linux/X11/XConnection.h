#pragma once

#include <QByteArray>
#include <QObject>

#include <functional>
#include <vector>

struct _XDisplay;
union _XEvent;
class QSocketNotifier;

// The program's own Xlib connection for hotkeys, typing and window reads, apart from Qt's.
// Its events are read on the main thread through a socket notifier and handed to every
// handler. X errors on it never end the process: they are ignored, or caught by XErrorTrap.
class XConnection : public QObject {
    Q_OBJECT
public:
    // An empty name means $DISPLAY.
    explicit XConnection(const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~XConnection() override;
    XConnection(const XConnection&) = delete;
    XConnection& operator=(const XConnection&) = delete;

    // A display of that name (empty: $DISPLAY) accepts a connection now.
    static bool reachable(const QByteArray& displayName = {});

    bool isOpen() const { return display_ != nullptr; }
    _XDisplay* display() const { return display_; }
    unsigned long root() const { return root_; }
    // The server has the XTEST extension (synthetic key presses).
    bool hasXTest() const { return hasXTest_; }

    // Every event goes to every handler; an owner removes its handlers before it goes.
    using EventHandler = std::function<void(_XEvent&)>;
    void addHandler(const void* owner, EventHandler handler);
    void removeHandlers(const void* owner);

    // Hands every event already read or waiting on the socket to the handlers.
    void dispatchPending();

private:
    _XDisplay* display_ = nullptr;
    unsigned long root_ = 0;
    bool hasXTest_ = false;
    QSocketNotifier* notifier_ = nullptr;
    std::vector<std::pair<const void*, EventHandler>> handlers_;
    bool dispatching_ = false;
};
