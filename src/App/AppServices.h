#pragma once

#include "App/LaunchManager.h"
#include "Core/Clock.h"
#include "Paste/Typist.h"
#include "Servers/RegistryFlow.h"
#include "Updates/UpdaterEnvironment.h"
#include "Uploads/Uploader.h"

#include <functional>
#include <memory>
#include <optional>

class AccessibilityProbe;
class Clipboard;
class FrontWindow;
class GlobalHotkeys;
class KeyInjector;
class LaunchItems;
class MachineInfoSource;

// What the application state takes from outside: the operating system's services (the
// program hands it the Linux ones, logic tests fakes) and the parts that tests replace. The
// services are not owned and outlive the state.
struct AppServices {
    Clipboard* clipboard = nullptr;
    GlobalHotkeys* hotkeys = nullptr;
    KeyInjector* keys = nullptr;
    FrontWindow* frontWindow = nullptr;
    const AccessibilityProbe* accessibility = nullptr;
    LaunchItems* launchItems = nullptr;
    const MachineInfoSource* machine = nullptr;

    LaunchManager::Environment launch;
    // The updater's environment; its keep-alive hook is the state's.
    UpdaterEnvironment updater = UpdaterEnvironment::system();
    // None: the real connect flow and receiver transport. The sessions: the process table's,
    // read by whoever holds it (none: no session is seen).
    std::optional<RegistryFlow> registryFlow;
    std::shared_ptr<UploaderTransport> transport;
    Uploader::SessionSource sessions;
    Typist::Timing typing;
    // The clock of the capture road, the clean-ups and the summary.
    const Clock* clock = &Clock::system();
};
