#pragma once

#include "Platform/WakeSignal.h"

#include <QDBusConnection>

// Wake from sleep on Linux: logind's PrepareForSleep(false) on the system bus. Without a
// system bus there is no signal at all; the connection can be another bus for tests.
class LogindWakeSignal final : public WakeSignal {
    Q_OBJECT
public:
    explicit LogindWakeSignal(QObject* parent = nullptr);
    LogindWakeSignal(const QDBusConnection& bus, QObject* parent = nullptr);

    // True when the bus is connected and the signal is subscribed.
    bool isWatching() const { return watching_; }

private Q_SLOTS:
    void onPrepareForSleep(bool sleeping);

private:
    bool watching_ = false;
};
