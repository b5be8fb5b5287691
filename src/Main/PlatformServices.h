#pragma once

#include <QtGlobal>

#include <functional>

class AccessibilityProbe;
class Clipboard;
class Clock;
class CompositorProbe;
class DesktopHotkeys;
class DesktopRoad;
class FrontWindow;
class GlobalHotkeys;
class KeyInjector;
class LaunchItems;
class MachineInfoSource;
class WakeSignal;

// The operating system's services as the program uses them: main() hands in the Linux ones,
// tests fakes and a manual clock. Not owned; they outlive the program's objects.
struct PlatformServices {
    Clipboard& clipboard;
    // The one source of key presses: the hotkeys' backend in use (sway's bindings join its
    // presses).
    GlobalHotkeys& hotkeys;
    // Where the desktop holds the paste hotkey instead (Wayland sessions), and how far that got.
    DesktopHotkeys& desktopHotkeys;
    KeyInjector& keys;
    FrontWindow& frontWindow;
    const AccessibilityProbe& accessibility;
    LaunchItems& launchItems;
    const MachineInfoSource& machine;
    const CompositorProbe& compositor;
    // Wake from sleep; a bare WakeSignal where the system gives no notice.
    WakeSignal& wake;
    const Clock& clock;
    // The keysym of a pressed key without Shift, from its X key code and delivered keysym.
    std::function<quint32(quint32 scanCode, quint32 keysym)> unshiftedKeysym;
    // A Wayland session: the front window may be one the services cannot tell.
    bool waylandSession;
    // What this desktop lets the program do for a paste, in the lines a user reads; it
    // changes when a late answer moves a service to a better backend.
    DesktopRoad& road;
};
