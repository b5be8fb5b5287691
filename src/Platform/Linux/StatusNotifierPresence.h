#pragma once

#include "Platform/TrayPresence.h"

#include <QDBusConnection>

class QDBusPendingCallWatcher;
class QDBusServiceWatcher;

// The tray of the StatusNotifierItem protocol on the session bus: present while the name
// org.kde.StatusNotifierWatcher has an owner that says a host (the desktop's panel) is
// registered with it, which is what Qt asks before it shows an icon there. Signals are taken
// only from the name's owner; the watcher is asked without blocking, so there is no tray until
// its first answer.
class StatusNotifierPresence final : public TrayPresence {
    Q_OBJECT
public:
    static constexpr const char* watcherName = "org.kde.StatusNotifierWatcher";
    static constexpr const char* watcherPath = "/StatusNotifierWatcher";

    explicit StatusNotifierPresence(const QDBusConnection& bus, QObject* parent = nullptr);

    bool present() const override { return present_; }

private Q_SLOTS:
    void hostRegistered();
    void hostUnregistered();

private:
    // Reads the watcher's IsStatusNotifierHostRegistered again.
    void ask();
    void set(bool present);

    QDBusConnection bus_;
    QDBusServiceWatcher* names_ = nullptr;
    bool present_ = false;
    // The newest question; an older answer is dropped.
    quint64 asked_ = 0;
};
