#pragma once

#include "Main/PlatformServices.h"

#include <memory>

class ChildProcessRunner;
class LinuxMachineInfoSource;
class LogindWakeSignal;
class QtClipboard;
class X11Accessibility;
class X11CompositorProbe;
class X11FrontWindow;
class X11Hotkeys;
class X11KeyInjector;
class XConnection;
class XdgLaunchItems;

// The Linux implementations of the platform services, built once after the application object
// exists and kept for the whole run. Main thread only.
class LinuxServices {
public:
    // program: the running executable, which the launch items name.
    explicit LinuxServices(const QString& program);
    ~LinuxServices();

    PlatformServices services() const;

private:
    std::unique_ptr<XConnection> connection_;
    std::unique_ptr<QtClipboard> clipboard_;
    std::unique_ptr<X11Hotkeys> hotkeys_;
    std::unique_ptr<X11KeyInjector> keys_;
    std::unique_ptr<X11FrontWindow> frontWindow_;
    std::unique_ptr<X11Accessibility> accessibility_;
    std::unique_ptr<X11CompositorProbe> compositor_;
    std::unique_ptr<ChildProcessRunner> runner_;
    std::unique_ptr<XdgLaunchItems> launchItems_;
    std::unique_ptr<LinuxMachineInfoSource> machine_;
    std::unique_ptr<LogindWakeSignal> wake_;
};
