#pragma once

#include <QObject>

class Accessibility;
class Clock;
class ServerRegistry;
class SettingsController;
class ShotStore;
class QTimer;
class Uploader;

// The program's recurring work: every hour the local and the servers' clean-up of old shots,
// and every two seconds a look at the Accessibility permission. Main thread only.
class Maintenance : public QObject {
    Q_OBJECT
public:
    static constexpr int accessibilityPollMs = 2000;
    static constexpr int maintenanceMs = 3600 * 1000;

    Maintenance(const Clock& clock, ShotStore& shots, Uploader& uploader, ServerRegistry& registry,
                const SettingsController& settings, Accessibility& accessibility, QObject* parent = nullptr);

    // The local clean-up once now, then both timers; a second call starts them afresh.
    void start();
    // The hourly clean-up, locally and on every listed server.
    void hourly();

private:
    const Clock& clock_;
    ShotStore& shots_;
    Uploader& uploader_;
    ServerRegistry& registry_;
    const SettingsController& settings_;
    Accessibility& accessibility_;
    QTimer* hourly_;
    QTimer* accessibilityPoll_;
};
