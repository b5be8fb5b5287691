#pragma once

#include "Main/PlatformServices.h"

#include <QByteArray>
#include <QDBusConnection>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>

class QProcessEnvironment;
struct SessionFacts;

// The Linux implementations of the platform services, built once after the application object
// exists and kept for the whole run. The clipboard, the front window, the typing and the
// hotkeys are each a loop over the backends the session offers (ServiceRoads); this is their
// table, opening a backend of each kind. In a Wayland session the session probe runs on the
// waiting pool while the X11 services are built; the program starts on what is ready, and the
// probe's facts, or a portal or KWin's fake input that comes later, move the services up then.
// sway's binding events are heard whenever SWAYSOCK is set. Main thread only.
class LinuxServices {
public:
    // What the services take from the environment, read once by main.
    struct Environment {
        // WAYLAND_DISPLAY: a Wayland session when set.
        QByteArray waylandDisplay;
        // SWAYSOCK.
        QString swaySocket;
        // XDG_RUNTIME_DIR when absolute, else empty.
        QString runtimeDir;
        // $XDG_DATA_HOME, else ~/.local/share.
        QString dataHome;
        // $XDG_CONFIG_HOME, else ~/.config.
        QString configHome;
        // DISPLAY and XAUTHORITY, which an instance started from the keep-alive agent takes.
        QString display;
        QString xauthority;
        // QT_QPA_PLATFORM is set: the user named Qt's platform.
        bool uiPlatformNamed = false;

        bool wayland() const { return !waylandDisplay.isEmpty(); }
        // accountHome: the account's home folder, for the XDG defaults where $HOME is not set.
        static Environment read(const QProcessEnvironment& environment, const QString& accountHome);
    };

    // The session's facts, asked on the waiting pool (blocking). entryWritten: tells whether
    // KWin's application entry was laid down now, so that KWin may offer its fake input later.
    using Probe = std::function<SessionFacts(bool& entryWritten)>;

    // How long the start waits for the probe before it goes on with what is ready.
    static constexpr std::chrono::milliseconds probeWait{2000};
    // How long, after an application entry was laid down, KWin is asked for its fake input,
    // and how often.
    static constexpr std::chrono::milliseconds entryLateLimit{120000};
    static constexpr std::chrono::milliseconds entryPoll{1000};

    // Called before the application object exists: in a Wayland session the UI stays on Qt's
    // xcb platform (XWayland), unless the user named a platform. True when it set
    // QT_QPA_PLATFORM; the caller unsets it once the application object exists, so that the
    // programs we start pick their own.
    static bool keepUiOnXWayland(const Environment& environment);

    // program: the running executable, which the launch items name; bus: the session bus.
    LinuxServices(const QString& program, Environment environment, QDBusConnection bus);
    // The same with a probe of the caller's (tests: one that answers late).
    LinuxServices(const QString& program, Environment environment, QDBusConnection bus, Probe probe);
    ~LinuxServices();

    PlatformServices services() const;

    // The real probe: KWin's application entry laid down first (KWin reads it when a client
    // connects), then SessionProbe over the environment's display, sway socket and the bus.
    static Probe sessionProbe(const QString& program, const Environment& environment, QDBusConnection bus);

private:
    // The services themselves and their table of backends.
    class Parts;
    std::unique_ptr<Parts> parts_;
};
