#pragma once

#include "Storage/Settings.h"
#include "Storage/Store.h"

#include <QObject>
#include <QString>

#include <optional>

class HotkeyCenter;
class LaunchManager;
class ServerRegistry;

// Holds the user's settings. A change is completed first (the keep-alive agent's stamp, and
// the login item it replaces), written to settings.json once, published, and then its side
// effects applied: the hotkeys, the login item and the keep-alive agent. Main thread only.
class SettingsController : public QObject {
    Q_OBJECT
public:
    // Reads settings.json (`defaults` when it is missing or unreadable, and for each key it
    // lacks or holds badly).
    SettingsController(Store store, const Settings& defaults, LaunchManager& launch, HotkeyCenter& hotkeys,
                       ServerRegistry& registry, QObject* parent = nullptr);

    const Settings& settings() const { return settings_; }
    // The one way to change a setting: writes settings.json (also for an equal value) and
    // applies what changed.
    void set(const Settings& value);
    // At each start: the launch items brought in step with the settings, a change written.
    void syncOnLaunch();

    // Why the keep-alive agent could not be switched on, until it is switched again.
    std::optional<QString> keepAliveFailure() const { return keepAliveFailure_; }

Q_SIGNALS:
    void changed();
    void keepAliveFailureChanged();

private:
    // Stores, publishes and writes the value, without side effects.
    void commit(const Settings& value);
    void applySideEffects(const Settings& old, const Settings& asked, bool loginGivenUp);
    // The keep-alive job's answer; loginGivenUp: the change gave up the login item for the
    // agent, which happens only once the agent is on.
    void keepAliveAnswered(bool on, const std::optional<QString>& error, bool loginGivenUp);

    Store store_;
    LaunchManager& launch_;
    HotkeyCenter& hotkeys_;
    ServerRegistry& registry_;
    Settings settings_;
    std::optional<QString> keepAliveFailure_;
};
