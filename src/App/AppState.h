#pragma once

#include "App/AppServices.h"
#include "App/LaunchManager.h"
#include "App/PanelTab.h"
#include "App/PendingRemoval.h"
#include "Capture/ShotStore.h"
#include "Platform/Clipboard.h"
#include "Storage/Settings.h"
#include "Storage/Store.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>

class Accessibility;
class CaptureQueue;
class ClipboardWatcher;
class HotkeyCenter;
class PasteController;
class QTimer;
class Sequencer;
class ServerRegistry;
class StateStore;
class Typist;
class Updater;
class UpdaterHost;
class Uploader;

// The one central object of the running program. It owns the stores and services of the
// capture, upload and paste road, holds the user's settings (every change goes through
// setSettings(), which writes settings.json and applies its side effects), and carries the
// bit of window state that several views share, with hooks through which views ask the
// application for its windows. Main thread only.
//
// Construction starts nothing; start() turns capture, the hotkeys, the timers and the updater
// on. The toast is the application's: this object only asks for it (toast()).
class AppState : public QObject {
    Q_OBJECT
public:
    // Clipboard poll, Accessibility poll and maintenance, in milliseconds.
    static constexpr int clipboardPollMs = 500;
    static constexpr int accessibilityPollMs = 2000;
    static constexpr int maintenanceMs = 3600 * 1000;
    // How long the clipboard watcher ignores the clipboard after copyPath() wrote it.
    static constexpr int copySuppressMs = 600;
    // How long a paste waits after closing the panel, for the focus to return.
    static constexpr int panelHandBackMs = 100;

    AppState(Store store, AppServices services, QObject* parent = nullptr);
    ~AppState() override;

    // --- what the state owns
    const Store& store() const { return store_; }
    // The user's own ssh sessions, as smart mode reads them.
    Uploader::SessionSource sessionReader() const { return services_.sessions; }
    StateStore& stateStore() { return *stateStore_; }
    ServerRegistry& registry() { return *registry_; }
    const Clock& clock() const { return *services_.clock; }
    Sequencer& sequencer() { return *sequencer_; }
    ShotStore& shots() { return *shots_; }
    Uploader& uploader() { return *uploader_; }
    PasteController& paste() { return *paste_; }
    HotkeyCenter& hotkeys() { return *hotkeys_; }
    Accessibility& accessibility() { return *accessibility_; }
    Updater& updater() { return *updater_; }
    ClipboardWatcher& watcher() { return *watcher_; }
    CaptureQueue& captureQueue() { return *captureQueue_; }
    LaunchManager& launch() { return *launch_; }
    // Why the keep-alive agent could not be switched on, until it is switched again.
    std::optional<QString> keepAliveFailure() const { return keepAliveFailure_; }
    const QList<QTimer*>& timers() const { return timers_; }

    // --- settings
    const Settings& settings() const { return settings_; }
    // The one way to change a setting: stores the whole value, writes settings.json (also for
    // an equal value) and applies what changed (hotkeys, login item, keep-alive agent).
    void setSettings(const Settings& value);
    // The copy the paste path reads; consistent while the settings change.
    Settings settingsCopy() const;

    // --- shared window state
    bool accessibilityTrusted() const { return accessibilityTrusted_; }
    bool capturing() const { return capturing_; }
    PanelTab panelTab() const { return panelTab_; }
    void setPanelTab(PanelTab tab);
    const std::optional<PendingRemoval>& pendingRemoval() const { return pendingRemoval_; }
    void setPendingRemoval(std::optional<PendingRemoval> removal);

    // The hooks the application fills in before start(); until then they do nothing and the
    // panel counts as hidden.
    std::function<void()> togglePanel = [] {};
    std::function<void()> hidePanel = [] {};
    std::function<bool()> panelVisible = [] { return false; };
    std::function<void()> showFeedbackWindow = [] {};
    std::function<void()> hideFeedbackWindow = [] {};
    std::function<void()> openSettings = [] {};
    std::function<void()> openOnboarding = [] {};

    // --- start and the screenshot road
    void start();
    void startCapture();
    // A clipboard image (its encoded bytes) taken at `at`: stored, uploaded and announced
    // once its decode and encode have run off the main thread.
    void capture(Clipboard::EncodedImage image, const QString& source, const Moment& at);
    // What the road does with one outcome of the shot store.
    void handleOutcome(const ShotStore::Handled& outcome, const QString& source);
    void hourlyMaintenance();
    void pollAccessibility();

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

    static QString clipboardSource() { return QStringLiteral("剪贴板"); }

Q_SIGNALS:
    // Something a view of the state shows has changed: a published field here, a server, its
    // status, a shot or the updater.
    void changed();
    void settingsChanged();
    void accessibilityTrustedChanged(bool trusted);
    void capturingChanged(bool capturing);
    void panelTabChanged(PanelTab tab);
    void pendingRemovalChanged();
    void keepAliveFailureChanged();
    // One line for the toast and how long it stays; the application shows it.
    void toast(const QString& line, double seconds);

private:
    void applySettingsSideEffects(const Settings& old);
    // The keep-alive job's answer to switching the agent on or off.
    void keepAliveAnswered(bool on, const std::optional<QString>& error);
    bool wantsImage();
    void showToast(const QString& line, double seconds);

    Store store_;
    AppServices services_;
    std::unique_ptr<LaunchManager> launch_;
    std::unique_ptr<HotkeyCenter> hotkeys_;
    std::unique_ptr<Accessibility> accessibility_;
    std::unique_ptr<UpdaterHost> updaterHost_;
    std::unique_ptr<Updater> updater_;
    Settings settings_;
    bool accessibilityTrusted_ = false;
    bool capturing_ = false;
    std::optional<QString> keepAliveFailure_;
    // Setting the agent back after it failed to come on: not a change to act on.
    bool undoingKeepAlive_ = false;
    PanelTab panelTab_ = PanelTab::shots;
    std::optional<PendingRemoval> pendingRemoval_;
    std::unique_ptr<StateStore> stateStore_;
    std::unique_ptr<ServerRegistry> registry_;
    std::unique_ptr<Sequencer> sequencer_;
    std::unique_ptr<ShotStore> shots_;
    std::unique_ptr<Uploader> uploader_;
    // The paste path's copy of the settings, written here and read there under the lock.
    mutable std::mutex boxLock_;
    Settings box_;
    std::unique_ptr<Typist> typist_;
    std::unique_ptr<PasteController> paste_;
    std::unique_ptr<CaptureQueue> captureQueue_;
    std::unique_ptr<ClipboardWatcher> watcher_;
    QList<QTimer*> timers_;
};
