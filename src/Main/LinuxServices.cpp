#include "Main/LinuxServices.h"

#include "Core/Clock.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/Linux/LogindWakeSignal.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Platform/Linux/X11/X11Accessibility.h"
#include "Platform/Linux/X11/X11CompositorProbe.h"
#include "Platform/Linux/X11/X11FrontWindow.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/X11KeyboardMap.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Platform/Linux/XdgLaunchItems.h"
#include "Transfer/ChildProcessRunner.h"

LinuxServices::LinuxServices(const QString& program)
    : connection_(std::make_unique<XConnection>()),
      clipboard_(std::make_unique<QtClipboard>()),
      hotkeys_(std::make_unique<X11Hotkeys>(*connection_)),
      keys_(std::make_unique<X11KeyInjector>(*connection_)),
      frontWindow_(std::make_unique<X11FrontWindow>(*connection_)),
      accessibility_(std::make_unique<X11Accessibility>(*connection_)),
      compositor_(std::make_unique<X11CompositorProbe>(*connection_)),
      runner_(std::make_unique<ChildProcessRunner>()),
      launchItems_(std::make_unique<XdgLaunchItems>(*runner_, XdgLaunchItems::configHome(), program)),
      machine_(std::make_unique<LinuxMachineInfoSource>()),
      // logind on the system bus; without one there is no check after a wake.
      wake_(std::make_unique<LogindWakeSignal>())
{
}

LinuxServices::~LinuxServices() = default;

PlatformServices LinuxServices::services() const
{
    return PlatformServices{
        *clipboard_,     *hotkeys_, *keys_,    *frontWindow_, *accessibility_, *launchItems_,
        *machine_,       *compositor_, *wake_, Clock::system(),
        [](quint32 keycode, quint32 keysym) { return X11KeyboardMap::unshiftedKeysym(keycode, keysym); },
        qEnvironmentVariableIsSet("WAYLAND_DISPLAY"),
    };
}
