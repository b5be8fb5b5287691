#pragma once

#include "Platform/GlobalHotkeys.h"
#include "Platform/Linux/Wayland/SwayBindingEvents.h"

#include <QHash>
#include <QString>
#include <QTimer>

#include <memory>

class QSocketNotifier;

// sway's bindings as our hotkeys: a connection to its IPC socket (SWAYSOCK) subscribed to the
// binding events, where a binding whose command is one of ours (`nop yendar-paste`) is a
// press of its id. sway runs a nop binding without starting any process, so this is the
// short road from the key to us. The connection is non-blocking on the main thread and its
// peer must run as our uid; when it fails or sway goes, it is tried again every few seconds.
// grab() and release() go to the fallback, whose X grab serves XWayland windows for the keys
// set in the program. Main thread only.
class SwayBindingHotkeys : public GlobalHotkeys {
    Q_OBJECT
public:
    static constexpr int retryMs = 2000;

    // commands: a binding's command and the id its press stands for.
    SwayBindingHotkeys(QString socketPath, GlobalHotkeys& fallback, QHash<QString, quint32> commands,
                       QObject* parent = nullptr);
    ~SwayBindingHotkeys() override;

    int grab(quint32 id, const HotkeySpec& spec) override;
    void release(quint32 id) override;

    // sway took the subscription on the current connection.
    bool subscribed() const { return subscribed_; }

Q_SIGNALS:
    void subscribedChanged();

private:
    void connectToSway();
    void onReadable();
    void drop(const QString& why);

    QString socketPath_;
    GlobalHotkeys& fallback_;
    QHash<QString, quint32> commands_;
    int fd_ = -1;
    std::unique_ptr<QSocketNotifier> notifier_;
    SwayBindingEvents events_;
    bool subscribed_ = false;
    // The loss of the connection is logged once until it comes back.
    bool lossLogged_ = false;
    QTimer retry_;
};
