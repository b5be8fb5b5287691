#pragma once

#include "App/PanelTab.h"
#include "App/ViewState.h"
#include "Core/LocalSystem.h"
#include "Core/ToastKind.h"
#include "Presence/SSHSession.h"
#include "Storage/Settings.h"
#include "Storage/Store.h"

#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class Accessibility;
class CaptureRoad;
class Clock;
class HotkeyCenter;
class MachineInfoSource;
class ServerRegistry;
class SettingsController;
class ShotStore;
class Updater;
class Uploader;
class WindowRouter;

// What the windows see of the application: the objects they show, the settings, the shared
// window state, the windows they ask for, and the actions on shots. It owns nothing; the
// composition root builds it over the application's objects. Main thread only.
class AppState : public QObject {
    Q_OBJECT
public:
    struct Parts {
        Store store;
        SettingsController& settings;
        ViewState& views;
        CaptureRoad& road;
        WindowRouter& router;
        ShotStore& shots;
        ServerRegistry& registry;
        Uploader& uploader;
        HotkeyCenter& hotkeys;
        Accessibility& accessibility;
        Updater& updater;
        const MachineInfoSource& machine;
        const Clock& clock;
        // The user's own ssh sessions, as smart mode reads them.
        std::function<QList<SSHSession>()> sessions;
        LocalSystem local;
    };

    explicit AppState(Parts parts, QObject* parent = nullptr);

    const Store& store() const { return p_.store; }
    ServerRegistry& registry() { return p_.registry; }
    ShotStore& shots() { return p_.shots; }
    Uploader& uploader() { return p_.uploader; }
    HotkeyCenter& hotkeys() { return p_.hotkeys; }
    Accessibility& accessibility() { return p_.accessibility; }
    // The user's own ssh sessions, as smart mode reads them.
    std::function<QList<SSHSession>()> sessionReader() const { return p_.sessions; }
    const Clock& clock() const { return p_.clock; }
    const LocalSystem& localSystem() const { return p_.local; }

    // --- settings
    const Settings& settings() const;
    void setSettings(const Settings& value);
    std::optional<QString> keepAliveFailure() const;

    // --- shared window state
    bool accessibilityTrusted() const;
    void pollAccessibility();
    PanelTab panelTab() const;
    void setPanelTab(PanelTab tab);
    const std::optional<ViewState::PendingRemoval>& pendingRemoval() const;
    void setPendingRemoval(std::optional<ViewState::PendingRemoval> removal);

    // --- windows
    void hidePanel();
    void showFeedbackWindow();
    void openSettings();
    void openOnboarding();

    // --- actions of the views; a shot goes by its file name
    void clearAll();
    // The shots folder in the file manager, made first when it is missing.
    void openShotsFolder() const;
    void copyPath(const QString& text, const QString& label);
    void copyShotPath(const QString& name);
    void deleteShot(const QString& name);
    void reupload(const QString& name);
    void selectShot(const std::optional<QString>& name);
    void checkUpdates();

    // --- derived values
    QMap<QString, QString> environmentSummary() const;
    PanelTab preferredTab() const;
    bool onboardingConnected() const;
    bool onboardingAccessibility() const;

Q_SIGNALS:
    // Something a view of the state shows has changed: a published field here, a server, its
    // status, a shot or the updater.
    void changed();
    void settingsChanged();
    void accessibilityTrustedChanged(bool trusted);
    void panelTabChanged(PanelTab tab);
    void pendingRemovalChanged();
    void keepAliveFailureChanged();
    // One line for the toast, of a kind that says how long it stays; the program shows it.
    void toast(const QString& line, ToastKind kind);

private:
    Parts p_;
};
