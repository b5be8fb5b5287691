#pragma once

#include <QString>

#include <optional>

// The two ways the program is started by the system: the login item (the program opens at
// login) and the keep-alive agent (the system starts the program and starts it again after a
// crash, with YENDAR_LAUNCHD_AGENT=1). Each register or unregister answers the system's error
// as a user-facing text, or nothing on success. Main thread only.
class LaunchItems {
public:
    enum class State {
        notRegistered,
        enabled,
        // Registered but not in force (the user turned it off, or the system cannot use it).
        other,
    };

    virtual ~LaunchItems() = default;

    virtual State loginItemState() = 0;
    virtual std::optional<QString> registerLoginItem() = 0;
    virtual std::optional<QString> unregisterLoginItem() = 0;

    virtual State agentState() = 0;
    // Registering starts the agent's instance at once.
    virtual std::optional<QString> registerAgent() = 0;
    virtual std::optional<QString> unregisterAgent() = 0;

    // Starts a new ordinary instance of the program (YENDAR_LAUNCHD_AGENT=0) that lives on
    // when the agent is switched off.
    virtual std::optional<QString> startOrdinaryInstance() = 0;
};
