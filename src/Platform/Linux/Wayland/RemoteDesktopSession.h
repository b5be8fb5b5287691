#pragma once

#include <QObject>

// A remote-desktop session of the desktop, through which key presses reach whatever window has
// the keyboard. Opening it may ask the user (a consent dialog), so its answer comes later
// through opened(). Main thread only.
class RemoteDesktopSession : public QObject {
    Q_OBJECT
public:
    enum class Outcome {
        started, // keys can be sent
        refused, // the user said no, or the keyboard was not granted
        failed,  // the desktop did not answer as it should
    };

    using QObject::QObject;

    // Asks for a session; opened() follows once, unless close() comes first.
    virtual void open() = 0;
    // One key of the current layout, by its keysym, pressed or let go. Only while started.
    virtual void pressKeysym(quint32 keysym, bool down) = 0;
    // Ends the session, or the request under way; nothing follows.
    virtual void close() = 0;

Q_SIGNALS:
    void opened(RemoteDesktopSession::Outcome outcome);
    // The desktop ended a started session (the user stopped it).
    void closed();
};
