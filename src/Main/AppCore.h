#pragma once

#include "App/LaunchManager.h"
#include "Main/PlatformServices.h"
#include "Paste/Typist.h"
#include "Servers/RegistryFlow.h"
#include "Storage/Store.h"
#include "Updates/UpdaterEnvironment.h"
#include "Uploads/Uploader.h"

#include <memory>

class Accessibility;
class AppState;
class CaptureRoad;
class HotkeyBindings;
class HotkeyCenter;
class PanelHost;
class TrayHost;
class Maintenance;
class PasteController;
class Sequencer;
class ServerRegistry;
class SettingsController;
class ShotStore;
class StateStore;
class Updater;
class UpdaterHost;
class WebServiceSession;
class ViewState;
class WindowRouter;

// The application's objects below the windows, each built once here and handed what it needs
// through its constructor: the stores, the registry, the uploader, the paste road, the
// settings, the capture road, the timers and the views' window onto them. Building starts
// nothing; start() does. The program builds one over the Linux services, tests over fakes.
// Main thread only.
class AppCore {
public:
    // What the program takes from outside besides the operating system's services; the
    // program passes the real ones, tests their own.
    struct Outside {
        LaunchManager::Environment launch;
        // The updater's environment; its data layout and keep-alive switch are set here.
        UpdaterEnvironment updater;
        std::shared_ptr<RegistryFlow> registryFlow;
        std::shared_ptr<UploaderTransport> transport;
        Uploader::SessionSource sessions;
        Typist::Timing typing;
        // The user's ssh sessions under a process (the front terminal's), on a worker thread.
        std::function<QList<SSHSession>(qint32 pid)> sessionsUnder;
    };

    AppCore(Store store, const PlatformServices& platform, Outside outside, WebServiceSession& webService,
            WindowRouter& router);
    ~AppCore();

    void start();

    const PlatformServices& platform() const { return platform_; }
    SettingsController& settings() { return *settings_; }
    ViewState& views() { return *views_; }
    ServerRegistry& registry() { return *registry_; }
    ShotStore& shots() { return *shots_; }
    Uploader& uploader() { return *uploader_; }
    PasteController& paste() { return *paste_; }
    HotkeyCenter& hotkeys() { return *hotkeys_; }
    Accessibility& accessibility() { return *accessibility_; }
    Updater& updater() { return *updater_; }
    LaunchManager& launch() { return *launch_; }
    CaptureRoad& road() { return *road_; }
    Maintenance& maintenance() { return *maintenance_; }
    HotkeyBindings& hotkeyBindings() { return *bindings_; }
    AppState& state() { return *state_; }
    PanelHost& panelHost() { return *panelHost_; }
    TrayHost& trayHost() { return *trayHost_; }

private:
    PlatformServices platform_;
    std::unique_ptr<StateStore> stateStore_;
    std::unique_ptr<ServerRegistry> registry_;
    std::unique_ptr<LaunchManager> launch_;
    std::unique_ptr<HotkeyCenter> hotkeys_;
    std::unique_ptr<SettingsController> settings_;
    std::unique_ptr<Sequencer> sequencer_;
    std::unique_ptr<ShotStore> shots_;
    std::unique_ptr<Uploader> uploader_;
    std::unique_ptr<Accessibility> accessibility_;
    std::unique_ptr<UpdaterHost> updaterHost_;
    std::unique_ptr<Updater> updater_;
    std::unique_ptr<ViewState> views_;
    std::unique_ptr<CaptureRoad> road_;
    std::unique_ptr<Typist> typist_;
    std::unique_ptr<PasteController> paste_;
    std::unique_ptr<HotkeyBindings> bindings_;
    std::unique_ptr<Maintenance> maintenance_;
    std::unique_ptr<AppState> state_;
    std::unique_ptr<PanelHost> panelHost_;
    std::unique_ptr<TrayHost> trayHost_;
};
