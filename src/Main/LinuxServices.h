#pragma once

#include "Main/PlatformServices.h"

#include <QString>

#include <memory>

class ChildProcessRunner;
class Clipboard;
class FrontWindow;
class KeyInjector;
class KWinScript;
class KeyInjector;
class LinuxDesktopHotkeys;
class LinuxMachineInfoSource;
class LogindWakeSignal;
class PortalGlobalHotkeys;
class SwayBindingHotkeys;
class RemoteDesktopSession;
class ReportedFrontWindow;
class X11Accessibility;
class X11CompositorProbe;
class X11Hotkeys;
class XConnection;
class XdgLaunchItems;
struct BackendChoice;
struct SessionFacts;

// The Linux implementations of the platform services, built once after the application object
// exists and kept for the whole run. In an X11 session they are the X11 ones; in a Wayland
// session the clipboard, the front window and the typing come from what the session offers (the
// probe's choice, logged once), each falling back to its X11 one when it does not open. Main
// thread only.
class LinuxServices {
public:
    // Called before the application object exists: in a Wayland session the UI stays on Qt's
    // xcb platform (XWayland), unless the user named a platform. True when it set
    // QT_QPA_PLATFORM; the caller unsets it once the application object exists, so that the
    // programs we start pick their own.
    static bool keepUiOnXWayland();

    // program: the running executable, which the launch items name.
    explicit LinuxServices(const QString& program);
    ~LinuxServices();

    PlatformServices services() const;

private:
    void buildWayland(const SessionFacts& facts, BackendChoice choice);
    std::unique_ptr<Clipboard> openDataControl(BackendChoice& choice);
    void buildHotkeys(const SessionFacts& facts, BackendChoice& choice);
    std::unique_ptr<FrontWindow> openFrontWindow(const SessionFacts& facts, BackendChoice& choice);
    std::unique_ptr<FrontWindow> openReports(const char* compositorName);
    void openTyping(BackendChoice& choice);

    std::unique_ptr<XConnection> connection_;
    std::unique_ptr<Clipboard> clipboard_;
    std::unique_ptr<X11Hotkeys> hotkeys_;
    // Outlives keys_, which may send through it; closed at quit.
    std::unique_ptr<RemoteDesktopSession> remoteDesktop_;
    std::unique_ptr<KeyInjector> keys_;
    std::unique_ptr<FrontWindow> frontWindow_;
    std::unique_ptr<X11Accessibility> accessibility_;
    std::unique_ptr<X11CompositorProbe> compositor_;
    std::unique_ptr<ChildProcessRunner> runner_;
    std::unique_ptr<XdgLaunchItems> launchItems_;
    std::unique_ptr<LinuxMachineInfoSource> machine_;
    std::unique_ptr<LogindWakeSignal> wake_;
    // The KWin script reports to us while loaded; unloaded before the receiver goes.
    std::unique_ptr<KWinScript> kwinScript_;
    QString clipboardNotice_;
    QString frontWindowNotice_;
    QString desktopConsent_;
    // The portal's hotkeys hold the X11 ones as their fallback, and the desktop's route reads
    // the portal: both go first.
    std::unique_ptr<PortalGlobalHotkeys> portalHotkeys_;
    // sway's bindings, with the X11 ones as their fallback.
    std::unique_ptr<SwayBindingHotkeys> swayHotkeys_;
    std::unique_ptr<LinuxDesktopHotkeys> desktopHotkeys_;
};
