#pragma once

#include "App/AppFeedbackFacts.h"
#include "App/AppServerViewsHost.h"
#include "App/CaptureRoad.h"
#include "App/HotkeyBindings.h"
#include "App/LaunchManager.h"
#include "App/Maintenance.h"
#include "App/OnboardingHost.h"
#include "App/OpenUrl.h"
#include "App/PanelHost.h"
#include "App/SettingsController.h"
#include "App/SettingsHost.h"
#include "App/ShotActions.h"
#include "App/ShotsHost.h"
#include "App/TrayHost.h"
#include "App/ViewState.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Core/LocalSystem.h"
#include "Main/PlatformServices.h"
#include "Paste/Accessibility.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/PasteController.h"
#include "Paste/Typist.h"
#include "Servers/RegistryFlow.h"
#include "Servers/ServerRegistry.h"
#include "Storage/StateStore.h"
#include "Storage/Store.h"
#include "Updates/ProgramUpdaterHost.h"
#include "Updates/Updater.h"
#include "Updates/UpdaterEnvironment.h"
#include "Uploads/Uploader.h"

#include <functional>
#include <memory>

class WebServiceSession;
class WindowRouter;

// The application's objects below the windows and what each window is shown (its host), each
// built once, in the order they stand here, and handed what it needs through its constructor.
// Building starts nothing; start() does. The program builds one over the Linux services, tests
// and the gallery over fakes and a manual clock. Main thread only.
class AppCore {
public:
    // What the program takes from outside besides the operating system's services: main
    // passes the real ones, tests their own.
    struct Outside {
        LaunchManager::Environment launch;
        // The updater's; its data layout is the store's.
        UpdaterEnvironment updater;
        std::shared_ptr<RegistryFlow> registryFlow;
        std::shared_ptr<UploaderTransport> transport;
        // The user's ssh sessions, and those under a process (the front terminal's); both read
        // the process table on worker threads.
        Uploader::SessionSource sessions;
        std::function<QList<SSHSession>(qint32 pid)> sessionsUnder;
        Typist::Timing typing;
        // Who runs the program on which machine: the default title patterns, the key comment.
        LocalSystem local;
        // How a file or folder is opened for the user.
        OpenUrl openUrl;
    };

    AppCore(Store store, const PlatformServices& platform, Outside outside, WebServiceSession& webService,
            WindowRouter& router);

    // The program's start, in its order (Startup).
    void start();

    StateStore stateStore;
    ServerRegistry registry;
    LaunchManager launch;
    // The presses go to the bindings below.
    HotkeyCenter hotkeys;
    SettingsController settings;
    Sequencer sequencer;
    ShotStore shots;
    Uploader uploader;
    Accessibility accessibility;
    ProgramUpdaterHost updaterHost;
    Updater updater;
    ViewState views;
    CaptureRoad road;
    Typist typist;
    PasteController paste;
    HotkeyBindings bindings;
    Maintenance maintenance;
    ShotActions shotActions;

    // What the windows show.
    PanelHost panelHost;
    TrayHost trayHost;
    ShotsHost shotsHost;
    SettingsHost settingsHost;
    OnboardingHost onboardingHost;
    AppServerViewsHost serverViews;
    AppFeedbackFacts feedbackFacts;

private:
    // `now`: the start's one reading of the wall clock, for the day counter and the shots kept.
    AppCore(Store store, const PlatformServices& platform, Outside outside, WebServiceSession& webService,
            WindowRouter& router, const QDateTime& now);
};
