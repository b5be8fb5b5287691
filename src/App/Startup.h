#pragma once

class Accessibility;
class CaptureRoad;
class HotkeyCenter;
class Maintenance;
class ServerRegistry;
class SettingsController;
class ShotStore;
class Updater;

// The program's start, in this order: the launch items brought in step with the settings,
// every server checked again, the clean-up and its timers, the clipboard watcher and the
// hotkeys, the updater, and one log line. Building the objects starts nothing.
struct Startup {
    SettingsController& settings;
    ServerRegistry& registry;
    ShotStore& shots;
    Accessibility& accessibility;
    Maintenance& maintenance;
    CaptureRoad& road;
    HotkeyCenter& hotkeys;
    Updater& updater;

    void run();
};
