#pragma once

#include "App/OpenUrl.h"
#include "Paste/HotkeyCenter.h"
#include "Platform/DesktopHotkeys.h"
#include "Storage/DataLayout.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <map>
#include <optional>

class CaptureRoad;
class DesktopRoad;
class ServerRegistry;
class SettingsController;
class Updater;
class WindowRouter;

// What the settings window shows and does: one snapshot of the settings, the servers its
// picker lists, the hotkeys the system refused and the program's facts; the window's
// actions; and one changed() for anything the snapshot holds. Main thread only.
class SettingsHost : public QObject {
    Q_OBJECT
public:
    using KeysymOf = std::function<quint32(quint32 scanCode, quint32 keysym)>;

    struct Parts {
        SettingsController& settings;
        HotkeyCenter& hotkeys;
        const ServerRegistry& registry;
        // The program's own clipboard writes: a configuration line is copied through it.
        CaptureRoad& road;
        Updater& updater;
        WindowRouter& router;
        // This desktop's way for the paste, which the hotkey page shows and follows when it
        // changes.
        DesktopHotkeys& desktopHotkeys;
        DesktopRoad& desktopRoad;
        QString version;
        QString build;
        // The data folder named on the about page and opened from it.
        DataLayout layout;
        // The keysym of a pressed key without Shift, from its X key code and delivered keysym.
        KeysymOf unshiftedKeysym;
        OpenUrl openUrl;
    };

    struct Snapshot {
        Settings settings;
        // Why the keep-alive agent could not be switched on.
        std::optional<QString> keepAliveFailure;
        QList<Server> servers;
        // The hotkeys the system refused, with why.
        std::map<HotkeyCenter::Key, HotkeyCenter::Failure> hotkeyFailures;
        QString version;
        QString build;
        QString dataFolder;
        // How to let the desktop tell the front window; empty where it does.
        QString frontWindowNote;
        // Where the desktop holds the paste hotkey instead, and how far that got.
        DesktopHotkeys::Status desktopHotkeys;
        // The desktop's own line on sending keys (its consent dialog, or that no program may
        // type there); empty where the X11 check holds.
        QString desktopConsent;
        // No key of the program reaches a native window: the paste hotkey only copies.
        bool copyOnly = false;
    };

    explicit SettingsHost(Parts parts, QObject* parent = nullptr);

    Snapshot snapshot() const;
    quint32 unshiftedKeysym(quint32 scanCode, quint32 keysym) const;

    // The one way the window changes a setting: the whole record.
    void setSettings(const Settings& value);
    // Both global hotkeys let go while a key is recorded.
    void releaseHotkeys();
    // Both bound again from the stored settings, once the hotkeys were installed at all.
    void bindHotkeys();
    // GNOME: the desktop's own keybinding for the stored paste hotkey, added or brought up to
    // date; the answer comes with changed().
    void addDesktopKeybinding();
    // A line for the desktop's configuration, put on the clipboard.
    void copyConfigLine(const QString& line);
    void openOnboarding();
    void checkUpdates();
    void showFeedbackWindow();
    // The folder is created (0700) first, then opened, whether or not that worked.
    void openDataFolder();
    void openLogsFolder();

Q_SIGNALS:
    void changed();

private:
    void openFolder(const QString& folder);

    Parts p_;
};
