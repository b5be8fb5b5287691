#include "Main/LinuxServices.h"

#include "Core/Clock.h"
#include "Core/WaitPool.h"
#include "Platform/AppInfo.h"
#include "Platform/HotkeyTriggers.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/Linux/LogindWakeSignal.h"
#include "Platform/Linux/Wayland/BackendChoice.h"
#include "Platform/Linux/Wayland/CopyOnlyKeyInjector.h"
#include "Platform/Linux/Wayland/DataControlClipboard.h"
#include "Platform/Linux/Wayland/FakeInputKeyInjector.h"
#include "Platform/Linux/Wayland/ForeignToplevelFrontWindow.h"
#include "Platform/Linux/Wayland/GnomeShellExtension.h"
#include "Platform/Linux/Wayland/KWinScript.h"
#include "Platform/Linux/Wayland/LinuxDesktopHotkeys.h"
#include "Platform/Linux/Wayland/PairedFrontWindow.h"
#include "Platform/Linux/Wayland/PortalGlobalHotkeys.h"
#include "Platform/Linux/Wayland/RemoteDesktopKeyInjector.h"
#include "Platform/Linux/Wayland/RemoteDesktopPortal.h"
#include "Platform/Linux/Wayland/ReportedFrontWindow.h"
#include "Platform/Linux/Wayland/SessionProbe.h"
#include "Platform/Linux/Wayland/SwayBindingHotkeys.h"
#include "Platform/Linux/Wayland/SwayIpcFrontWindow.h"
#include "Platform/Linux/Wayland/VirtualKeyboardKeyInjector.h"
#include "Platform/Linux/X11/QtClipboard.h"
#include "Platform/Linux/X11/X11Accessibility.h"
#include "Platform/Linux/X11/X11CompositorProbe.h"
#include "Platform/Linux/X11/X11FrontWindow.h"
#include "Platform/Linux/X11/X11Hotkeys.h"
#include "Platform/Linux/X11/X11KeyInjector.h"
#include "Platform/Linux/X11/X11KeyboardMap.h"
#include "Platform/Linux/X11/XConnection.h"
#include "Platform/Linux/XdgLaunchItems.h"
#include "Storage/Log.h"
#include "Transfer/ChildProcessRunner.h"
#include "UI/Settings/HotkeyRecorderModel.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QThreadPool>

#include <chrono>
#include <future>
#include <thread>
#include <unistd.h>

namespace {

constexpr auto entryRetryPause = std::chrono::milliseconds(250);
constexpr int entryRetries = 10;
// The probe answers in a few milliseconds; a portal that starts slowly or hangs costs it up to
// two seconds, and a first start on KWin asks again for up to entryRetries pauses until KWin
// has read the new application entry. The services must exist before the program's objects
// are built over them, so the start waits for it, but no longer than all that and a second:
// a probe cut short leaves the whole run on the X11 services.
constexpr auto probeLimit = std::chrono::milliseconds(2000) + entryRetries * entryRetryPause + std::chrono::milliseconds(1000);

bool waylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// $XDG_DATA_HOME, else ~/.local/share; XDG ignores a relative value.
QString dataHome()
{
    const QString xdg = QFile::decodeName(qgetenv("XDG_DATA_HOME"));
    return xdg.startsWith(QLatin1Char('/')) ? xdg : QDir::homePath() + QStringLiteral("/.local/share");
}

// KWin offers its fake input only to a program that an installed application entry names, and
// reads the entries when a client connects: the entry is laid down before the probe connects.
// True when it was written now.
bool ensureKWinEntry(const QString& program)
{
    const QDBusReply<bool> kwin =
        QDBusConnection::sessionBus().interface()->isServiceRegistered(QLatin1String(SessionFacts::kwinName));
    if (!kwin.isValid() || !kwin.value())
        return false;
    bool written = false;
    if (const auto error = XdgLaunchItems::installApplicationEntry(dataHome(), program, &written))
        Log::write(QStringLiteral("Wayland 会话：应用项写不进，KWin 不给模拟键盘：") + *error);
    return written;
}

// The probe on the waiting pool, begun before the X11 services are built.
std::future<SessionFacts> startProbe(const QString& program)
{
    auto promise = std::make_shared<std::promise<SessionFacts>>();
    std::future<SessionFacts> facts = promise->get_future();
    WaitPool::instance()->start([promise, program] {
        const bool entryWritten = ensureKWinEntry(program);
        SessionFacts facts = SessionProbe::run();
        // KWin looks at changed entries only every second or two: after a new entry the
        // globals are asked again for a while, within the time the start waits for the probe.
        const QByteArray display = qgetenv("WAYLAND_DISPLAY");
        for (int tries = 0; entryWritten && tries < entryRetries && !facts.hasGlobal(QLatin1String(SessionFacts::kdeFakeInput));
             ++tries) {
            std::this_thread::sleep_for(entryRetryPause);
            if (const auto globals = SessionProbe::globals(display))
                facts.globals = *globals;
        }
        promise->set_value(facts);
    });
    return facts;
}

} // namespace

bool LinuxServices::keepUiOnXWayland()
{
    // Qt picks its Wayland plugin whenever it is installed, and an unfocused Wayland client sees
    // no clipboard change at all.
    if (!waylandSession() || qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

LinuxServices::LinuxServices(const QString& program)
{
    std::future<SessionFacts> probe;
    if (waylandSession())
        probe = startProbe(program);

    connection_ = std::make_unique<XConnection>();
    hotkeys_ = std::make_unique<X11Hotkeys>(*connection_);
    keys_ = std::make_unique<X11KeyInjector>(*connection_);
    accessibility_ = std::make_unique<X11Accessibility>(*connection_);
    compositor_ = std::make_unique<X11CompositorProbe>(*connection_);
    runner_ = std::make_unique<ChildProcessRunner>();
    launchItems_ = std::make_unique<XdgLaunchItems>(*runner_, XdgLaunchItems::configHome(), program);
    machine_ = std::make_unique<LinuxMachineInfoSource>();
    // logind on the system bus; without one there is no check after a wake.
    wake_ = std::make_unique<LogindWakeSignal>();

    if (probe.valid()) {
        if (probe.wait_for(probeLimit) == std::future_status::ready) {
            const SessionFacts facts = probe.get();
            const BackendChoice choice = BackendChoice::choose(facts);
            Log::write(BackendChoice::logLine(facts, choice));
            buildWayland(facts, choice);
        } else {
            Log::write(QStringLiteral("Wayland 会话：探测没有及时答复，剪贴板和前台窗口沿用 X11 的做法"));
        }
    }
    if (!clipboard_)
        clipboard_ = std::make_unique<QtClipboard>();
    if (!frontWindow_)
        frontWindow_ = std::make_unique<X11FrontWindow>(*connection_);
    if (!desktopHotkeys_)
        desktopHotkeys_ = std::make_unique<LinuxDesktopHotkeys>(nullptr, DesktopHotkeys::Route::none, *runner_);
}

LinuxServices::~LinuxServices() = default;

void LinuxServices::buildWayland(const SessionFacts& facts, BackendChoice choice)
{
    if (choice.clipboard == BackendChoice::Clipboard::extDataControl ||
        choice.clipboard == BackendChoice::Clipboard::wlrDataControl)
        clipboard_ = openDataControl(choice);
    frontWindow_ = openFrontWindow(facts, choice);
    openTyping(choice);
    buildHotkeys(facts, choice);
    clipboardNotice_ = BackendChoice::clipboardNotice(choice).value_or(QString());
    frontWindowNotice_ = BackendChoice::frontWindowNotice(facts, choice).value_or(QString());
}

void LinuxServices::buildHotkeys(const SessionFacts& facts, BackendChoice& choice)
{
    if (choice.hotkeys == BackendChoice::Hotkeys::portalShortcuts) {
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (bus.isConnected()) {
            // The X grab stays the fallback: it serves XWayland windows until the desktop holds a
            // key, and every key when the session does not open.
            const auto shortcut = [](HotkeyCenter::Key key, const char* name) {
                return PortalGlobalHotkeys::Shortcut{quint32(key), QLatin1String(name), HotkeyRecorderModel::title(key)};
            };
            portalHotkeys_ = std::make_unique<PortalGlobalHotkeys>(
                bus, *hotkeys_, QList{shortcut(HotkeyCenter::Key::paste, "paste"), shortcut(HotkeyCenter::Key::panel, "toggle-panel")});
        } else {
            Log::write(QStringLiteral("Wayland 会话：没有会话总线，热键改用 XGrabKey"));
        }
    }
    DesktopHotkeys::Route withoutPortal = DesktopHotkeys::Route::nothing;
    switch (BackendChoice::hotkeysWithoutPortal(facts)) {
    case BackendChoice::Hotkeys::gnomeKeybinding:
        withoutPortal = DesktopHotkeys::Route::gnomeKeybinding;
        break;
    case BackendChoice::Hotkeys::swayBinding:
        withoutPortal = DesktopHotkeys::Route::swayConfig;
        // sway tells us of its nop bindings; the X grab still serves XWayland windows.
        if (choice.hotkeys == BackendChoice::Hotkeys::swayBinding)
            swayHotkeys_ = std::make_unique<SwayBindingHotkeys>(
                QFile::decodeName(qgetenv("SWAYSOCK")), *hotkeys_,
                QHash<QString, quint32>{{HotkeyTriggers::swayPasteCommand(), quint32(HotkeyCenter::Key::paste)},
                                        {HotkeyTriggers::swayPanelCommand(), quint32(HotkeyCenter::Key::panel)}});
        break;
    default:
        break;
    }
    desktopHotkeys_ = std::make_unique<LinuxDesktopHotkeys>(portalHotkeys_.get(), withoutPortal, *runner_);
}

std::unique_ptr<Clipboard> LinuxServices::openDataControl(BackendChoice& choice)
{
    QList<DataControlClipboard::Protocol> tries{DataControlClipboard::Protocol::wlr};
    if (choice.clipboard == BackendChoice::Clipboard::extDataControl)
        tries.prepend(DataControlClipboard::Protocol::ext);
    for (const DataControlClipboard::Protocol protocol : tries) {
        if (auto clipboard = DataControlClipboard::open(protocol))
            return clipboard;
        Log::write(QStringLiteral("Wayland 会话：%1 打不开")
                       .arg(BackendChoice::name(protocol == DataControlClipboard::Protocol::ext
                                                    ? BackendChoice::Clipboard::extDataControl
                                                    : BackendChoice::Clipboard::wlrDataControl)));
    }
    // The XWayland clipboard then, which on these desktops sees native copies late.
    choice.clipboard = BackendChoice::Clipboard::qtUnbridged;
    Log::write(QStringLiteral("Wayland 会话：剪贴板改用 ") + BackendChoice::name(choice.clipboard));
    return nullptr;
}

std::unique_ptr<FrontWindow> LinuxServices::openFrontWindow(const SessionFacts& facts, BackendChoice& choice)
{
    const qint32 ownPid = X11FrontWindow::currentPid();
    std::unique_ptr<FrontWindow> front;
    switch (choice.frontWindow) {
    case BackendChoice::FrontWindow::x11:
        return nullptr;
    case BackendChoice::FrontWindow::swayIpc: {
        front = std::make_unique<SwayIpcFrontWindow>(QFile::decodeName(qgetenv("SWAYSOCK")), ownPid);
        if (choice.frontWindowSecond == BackendChoice::FrontWindow::foreignToplevel) {
            if (auto toplevels = ForeignToplevelFrontWindow::open())
                front = std::make_unique<PairedFrontWindow>(std::move(front), std::move(toplevels));
            else
                Log::write(QStringLiteral("Wayland 会话：%1 打不开，前台窗口只问 %2")
                               .arg(BackendChoice::name(BackendChoice::FrontWindow::foreignToplevel),
                                    BackendChoice::name(BackendChoice::FrontWindow::swayIpc)));
        }
        return front;
    }
    case BackendChoice::FrontWindow::foreignToplevel:
        front = ForeignToplevelFrontWindow::open();
        break;
    case BackendChoice::FrontWindow::kwinScript: {
        const QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));
        // KWin runs the script from a file: only in the user's own runtime folder.
        if (!runtime.startsWith(QLatin1Char('/')))
            break;
        front = openReports(SessionFacts::kwinName);
        if (!front)
            break;
        QDBusConnection bus = QDBusConnection::sessionBus();
        kwinScript_ = std::make_unique<KWinScript>(bus, runtime + QStringLiteral("/yendar"));
        if (!kwinScript_->load(bus.baseService())) {
            kwinScript_.reset();
            front.reset();
        }
        break;
    }
    case BackendChoice::FrontWindow::gnomeExtension: {
        // The extension reports to the program's well-known name, which only the running
        // instance holds: a second start does not take it over.
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.registerService(QLatin1String(AppInfo::bundleIdentifier))) {
            Log::write(QStringLiteral("Wayland 会话：会话总线名 %1 已被占用，收不到 GNOME Shell 扩展的报告")
                           .arg(QLatin1String(AppInfo::bundleIdentifier)));
            break;
        }
        front = openReports(SessionFacts::shellName);
        if (front && !facts.gnomeExtensionActive && facts.gnomeShellMajor > 0) {
            // Laid out for the user to enable; the Shell loads it at the next login.
            if (GnomeShellExtension::install(dataHome(), facts.gnomeShellMajor))
                Log::write(QStringLiteral("GNOME Shell 扩展已放入 ") + GnomeShellExtension::folder(dataHome()));
            else
                Log::write(QStringLiteral("GNOME Shell 扩展放不进 ") + GnomeShellExtension::folder(dataHome()));
        }
        break;
    }
    }
    if (!front) {
        Log::write(QStringLiteral("Wayland 会话：%1 用不了，前台窗口改用 %2")
                       .arg(BackendChoice::name(choice.frontWindow), BackendChoice::name(BackendChoice::FrontWindow::x11)));
        choice.frontWindow = BackendChoice::FrontWindow::x11;
        choice.frontWindowSecond.reset();
    }
    return front;
}

void LinuxServices::openTyping(BackendChoice& choice)
{
    switch (choice.typing) {
    case BackendChoice::Typing::virtualKeyboard:
        if (auto keys = VirtualKeyboardKeyInjector::open()) {
            keys_ = std::move(keys);
            return;
        }
        break;
    case BackendChoice::Typing::kdeFakeInput:
        if (auto fake = FakeInputKeyInjector::open()) {
            keys_ = std::move(fake);
            return;
        }
        break;
    case BackendChoice::Typing::remoteDesktopPortal:
        // The session, and with it the desktop's consent, is asked for at the first paste.
        remoteDesktop_ = std::make_unique<RemoteDesktopPortal>(QDBusConnection::sessionBus());
        keys_ = std::make_unique<RemoteDesktopKeyInjector>(*remoteDesktop_);
        desktopConsent_ = RemoteDesktopKeyInjector::consentLine();
        return;
    case BackendChoice::Typing::copyOnly:
        keys_ = std::make_unique<CopyOnlyKeyInjector>();
        desktopConsent_ = CopyOnlyKeyInjector::consentLine();
        return;
    default:
        return;
    }
    Log::write(QStringLiteral("Wayland 会话：%1 用不了，打字改用 %2")
                   .arg(BackendChoice::name(choice.typing), BackendChoice::name(BackendChoice::Typing::x11)));
    choice.typing = BackendChoice::Typing::x11;
}

std::unique_ptr<FrontWindow> LinuxServices::openReports(const char* compositorName)
{
    auto reports = std::make_unique<ReportedFrontWindow>(QDBusConnection::sessionBus(), QLatin1String(compositorName),
                                                         uint(::getuid()), X11FrontWindow::currentPid());
    if (!reports->listen())
        return nullptr;
    return reports;
}

PlatformServices LinuxServices::services() const
{
    return PlatformServices{
        *clipboard_,
        portalHotkeys_ ? static_cast<GlobalHotkeys&>(*portalHotkeys_)
        : swayHotkeys_ ? static_cast<GlobalHotkeys&>(*swayHotkeys_)
                       : *hotkeys_,
        *desktopHotkeys_,
        *keys_,    *frontWindow_, *accessibility_, *launchItems_,
        *machine_,       *compositor_, *wake_, Clock::system(),
        [](quint32 keycode, quint32 keysym) { return X11KeyboardMap::unshiftedKeysym(keycode, keysym); },
        waylandSession(),
        clipboardNotice_, frontWindowNotice_, desktopConsent_,
    };
}
