#pragma once

#include "Paste/HotkeyCenter.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"
#include "Storage/Shot.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QUuid>

#include <map>
#include <optional>

class AppState;
class Clock;

// What the onboarding window shows and does: one snapshot of how far the user has come (a
// connected server, typing, the newest shot), the servers, the settings and the hotkeys the
// system refused; the two settings the window writes; and one changed() for anything the
// snapshot holds. Main thread only.
class OnboardingHost : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        Settings settings;
        // A listed server is connected.
        bool connected = false;
        // Typing is allowed.
        bool trusted = false;
        // Typing is allowed, or the paste mode needs no permission.
        bool accessibility = false;
        std::optional<Shot> latest;
        QList<Server> servers;
        QHash<QUuid, ServerRegistry::Status> status;
        // The hotkeys the system refused, with why.
        std::map<HotkeyCenter::Key, HotkeyCenter::Failure> hotkeyFailures;
        // How to let the desktop tell the front window; empty where it does.
        QString frontWindowNote;
        // The desktop's own line on sending keys (its consent dialog, or that no program may
        // type there); empty where the X11 check holds.
        QString desktopConsent;
    };

    // desktopConsent: the snapshot's line of that name, fixed for the run.
    OnboardingHost(AppState& state, QString desktopConsent, QObject* parent = nullptr);

    Snapshot snapshot() const;
    // The clock the server cards count time by.
    const Clock& clock() const;

    // "不想授权？用零权限模式".
    void useZeroPermission();
    // The footer's last step: onboarding is not shown at start again.
    void markDone();

Q_SIGNALS:
    void changed();

private:
    AppState& state_;
    QString desktopConsent_;
};
