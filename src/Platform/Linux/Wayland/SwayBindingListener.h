#pragma once

#include "Platform/Linux/Wayland/SwayBindingEvents.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// sway's bindings as presses of our hotkeys: a connection to its IPC socket (SWAYSOCK)
// subscribed to the binding events, where a binding whose command is one of ours
// (`nop yendar-paste`) is a press of its id. sway runs a nop binding without starting any
// process, so this is the short road from the key to us; it binds nothing itself (the keys set
// in the program stay with the hotkeys' backends, whose X grab serves XWayland windows). The
// connection is non-blocking on the main thread and its peer must run as our uid. What it
// keeps is bounded: a read takes at most one chunk, a peer that sends more than a binding's
// worth a second is dropped. When the connection fails, or a peer sends what is not sway's, it
// is tried again later, each time twice as late up to a limit, until a connection has stood for
// a while; a loss is logged once and the return once it stood. Main thread only.
class SwayBindingListener : public QObject {
    Q_OBJECT
public:
    struct Timing {
        // The first wait before a new try, and the longest.
        int retryMs = 2000;
        int retryLimitMs = 300000;
        // How long a connection stands before it counts as sound again.
        int soundMs = 60000;
    };
    // The most bytes one read takes, and a second's worth from the peer before it is dropped.
    static constexpr qsizetype chunk = 64 * 1024;
    static constexpr qsizetype floodBytesPerSecond = 1024 * 1024;

    // commands: a binding's command and the id its press stands for.
    SwayBindingListener(QString socketPath, QHash<QString, quint32> commands, QObject* parent = nullptr);
    SwayBindingListener(QString socketPath, QHash<QString, quint32> commands, Timing timing, QObject* parent = nullptr);
    ~SwayBindingListener() override;

    // sway took the subscription on the current connection.
    bool subscribed() const { return subscribed_; }
    // The wait before the next try after the failures so far.
    int retryDelayMs() const { return delayMs_; }

Q_SIGNALS:
    // A binding of ours was pressed: the id its command stands for.
    void pressed(quint32 id);
    void subscribedChanged();

private:
    void connectToSway();
    void onReadable();
    void drop(const QString& why);
    void stood();

    QString socketPath_;
    QHash<QString, quint32> commands_;
    Timing timing_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    SwayBindingEvents events_;
    bool subscribed_ = false;
    // The loss of the connection is logged once until it stood again.
    bool lossLogged_ = false;
    int delayMs_;
    QTimer retry_;
    QTimer sound_;
    // The bytes read in the current second.
    QElapsedTimer second_;
    qsizetype bytesThisSecond_ = 0;
};
