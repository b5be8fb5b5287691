#pragma once

#include "Paste/HotkeyCenter.h"
#include "Platform/DesktopHotkeys.h"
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

class Accessibility;
class CaptureRoad;
class Clock;
class DesktopRoad;
class SettingsController;
class ShotStore;

// What the onboarding window shows and does: one snapshot of how far the user has come (a
// connected server, typing, the newest shot), the servers, the settings and the hotkeys the
// system refused; the two settings the window writes; and one changed() for anything the
// snapshot holds. Main thread only.
class OnboardingHost : public QObject {
    Q_OBJECT
public:
    struct Parts {
        SettingsController& settings;
        const Accessibility& accessibility;
        const ServerRegistry& registry;
        const ShotStore& shots;
        const HotkeyCenter& hotkeys;
        // The program's own clipboard writes: a configuration line is copied through it.
        CaptureRoad& road;
        // This desktop's way for the paste, which the paste step shows and follows when it
        // changes.
        DesktopHotkeys& desktopHotkeys;
        DesktopRoad& desktopRoad;
        // The clock the server cards count time by.
        const Clock& clock;
    };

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
        // No key of the program reaches a native window: the paste hotkey only copies.
        bool copyOnly = false;
        // Where the desktop holds the paste hotkey instead, and how far that got.
        DesktopHotkeys::Status desktopHotkeys;
    };

    explicit OnboardingHost(Parts parts, QObject* parent = nullptr);

    Snapshot snapshot() const;
    const Clock& clock() const { return p_.clock; }

    // "不想授权？用零权限模式".
    void useZeroPermission();
    // The footer's last step: onboarding is not shown at start again.
    void markDone();
    // GNOME: the desktop's own keybinding for the stored paste hotkey, added or brought up to
    // date; the answer comes with changed().
    void addDesktopKeybinding();
    // A line for the desktop's configuration, put on the clipboard.
    void copyConfigLine(const QString& line);

Q_SIGNALS:
    void changed();

private:
    Parts p_;
};
