#include "Main/LinuxServices.h"

#include "Core/Clock.h"
#include "Core/WaitPool.h"
#include "Platform/AppInfo.h"
#include "Platform/HotkeyTriggers.h"
#include "Platform/Linux/LinuxMachineInfoSource.h"
#include "Platform/Linux/LogindWakeSignal.h"
#include "Platform/Linux/ServiceBackends.h"
#include "Platform/Linux/ServiceRoads.h"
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
#include "Platform/Linux/Wayland/SwayBindingListener.h"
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
#include <QPointer>
#include <QProcessEnvironment>
#include <QThreadPool>

#include <QThread>

#include <future>
#include <map>
#include <thread>
#include <unistd.h>

namespace {

// A backend made once and kept for the run, handed to a loop that must not delete it.
template <class Service>
std::shared_ptr<Service> borrowed(Service& service)
{
    return std::shared_ptr<Service>(&service, [](Service*) {});
}

// XDG ignores a relative value.
QString xdgFolder(const QProcessEnvironment& environment, const char* name, const QString& fallback)
{
    const QString value = environment.value(QLatin1String(name));
    return value.startsWith(QLatin1Char('/')) ? value : fallback;
}

// KWin offers its fake input only to a program that an installed application entry names, and
// reads the entries when a client connects: the entry is laid down before the probe connects.
// True when it was written now.
bool ensureKWinEntry(const QString& program, const QString& dataHome, QDBusConnection bus)
{
    if (!bus.isConnected())
        return false;
    const QDBusReply<bool> kwin = bus.interface()->isServiceRegistered(QLatin1String(SessionFacts::kwinName));
    if (!kwin.isValid() || !kwin.value())
        return false;
    bool written = false;
    if (const auto error = XdgLaunchItems::installApplicationEntry(dataHome, program, &written))
        Log::write(QStringLiteral("Wayland 会话：应用项写不进，KWin 不给模拟键盘：") + *error);
    return written;
}

// The backends that open a Wayland connection of their own, opened where waiting is allowed: a
// loaded compositor takes seconds for each round trip, which the main thread must not wait
// out. The loop takes them when it opens their kind; what it leaves goes.
struct Prepared {
    std::map<BackendChoice::Clipboard, std::shared_ptr<Clipboard>> clipboards;
    std::map<BackendChoice::Typing, std::shared_ptr<KeyInjector>> keyboards;
    std::unique_ptr<FrontWindow> toplevels;
    // What did not open there: not tried again on the main thread for the same offer.
    QList<BackendChoice::Clipboard> clipboardsRefused;
    QList<BackendChoice::Typing> keyboardsRefused;
};

// Off the main thread: the first of each service's offered candidates of those kinds that
// opens; its objects go to `home`, the thread that uses them.
std::shared_ptr<Prepared> prepare(const SessionFacts& facts, const QByteArray& display, QThread* home)
{
    auto prepared = std::make_shared<Prepared>();
    const BackendChoice::Candidates offered = BackendChoice::candidates(facts);
    for (const BackendChoice::Clipboard kind : offered.clipboard) {
        if (kind != BackendChoice::Clipboard::extDataControl && kind != BackendChoice::Clipboard::wlrDataControl)
            continue;
        std::unique_ptr<DataControlClipboard> clipboard = DataControlClipboard::open(
            kind == BackendChoice::Clipboard::extDataControl ? DataControlClipboard::Protocol::ext : DataControlClipboard::Protocol::wlr,
            display);
        if (!clipboard) {
            prepared->clipboardsRefused << kind;
            continue;
        }
        clipboard->moveToThread(home);
        prepared->clipboards.emplace(kind, std::move(clipboard));
        break;
    }
    for (const BackendChoice::Typing kind : offered.typing) {
        std::shared_ptr<KeyInjector> keys;
        if (kind == BackendChoice::Typing::virtualKeyboard)
            keys = VirtualKeyboardKeyInjector::open(display);
        else if (kind == BackendChoice::Typing::kdeFakeInput)
            keys = FakeInputKeyInjector::open(display);
        if (keys) {
            prepared->keyboards.emplace(kind, std::move(keys));
            break;
        }
        if (kind == BackendChoice::Typing::virtualKeyboard || kind == BackendChoice::Typing::kdeFakeInput)
            prepared->keyboardsRefused << kind;
    }
    if (offered.frontWindow.contains(BackendChoice::FrontWindow::foreignToplevel))
        prepared->toplevels = ForeignToplevelFrontWindow::open(display);
    return prepared;
}

// The prepared backend of that kind, taken; nothing where it did not open there; else one
// opened now.
template <class Service, class Kind, class Open>
std::shared_ptr<Service> preparedOr(std::map<Kind, std::shared_ptr<Service>>& prepared, const QList<Kind>& refused, Kind kind,
                                    Open open)
{
    if (refused.contains(kind))
        return nullptr;
    if (const auto it = prepared.find(kind); it != prepared.end()) {
        std::shared_ptr<Service> taken = std::move(it->second);
        prepared.erase(it);
        return taken;
    }
    return open();
}

DesktopHotkeys::Route routeWithoutPortal(const SessionFacts& facts)
{
    switch (BackendChoice::hotkeysWithoutPortal(facts)) {
    case BackendChoice::Hotkeys::gnomeKeybinding:
        return DesktopHotkeys::Route::gnomeKeybinding;
    case BackendChoice::Hotkeys::swayBinding:
        return DesktopHotkeys::Route::swayConfig;
    default:
        return facts.wayland ? DesktopHotkeys::Route::nothing : DesktopHotkeys::Route::none;
    }
}

} // namespace

LinuxServices::Environment LinuxServices::Environment::read(const QProcessEnvironment& environment, const QString& accountHome)
{
    // $HOME first, as the data folder takes it.
    const QString home = xdgFolder(environment, "HOME", accountHome);
    Environment read;
    read.waylandDisplay = environment.value(QStringLiteral("WAYLAND_DISPLAY")).toLocal8Bit();
    read.swaySocket = environment.value(QStringLiteral("SWAYSOCK"));
    read.runtimeDir = xdgFolder(environment, "XDG_RUNTIME_DIR", QString());
    read.dataHome = xdgFolder(environment, "XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
    read.configHome = xdgFolder(environment, "XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
    read.display = environment.value(QStringLiteral("DISPLAY"));
    read.xauthority = environment.value(QStringLiteral("XAUTHORITY"));
    read.uiPlatformNamed = environment.contains(QStringLiteral("QT_QPA_PLATFORM"));
    return read;
}

bool LinuxServices::keepUiOnXWayland(const Environment& environment)
{
    // Qt picks its Wayland plugin whenever it is installed, and an unfocused Wayland client sees
    // no clipboard change at all.
    if (!environment.wayland() || environment.uiPlatformNamed)
        return false;
    qputenv("QT_QPA_PLATFORM", "xcb");
    return true;
}

LinuxServices::Probe LinuxServices::sessionProbe(const QString& program, const Environment& environment, QDBusConnection bus)
{
    return [program, environment, bus](bool& entryWritten) {
        entryWritten = ensureKWinEntry(program, environment.dataHome, bus);
        return SessionProbe::run(environment.waylandDisplay, environment.swaySocket, bus);
    };
}


class LinuxServices::Parts : private ServiceBackends {
public:
    Parts(const QString& program, Environment environment, QDBusConnection bus, Probe probe);
    ~Parts() override;

    PlatformServices services() const;

private:
    void takeFacts(const SessionFacts& facts, const QString& late, std::shared_ptr<Prepared> prepared = {});
    void askLater(const SessionFacts& facts, bool entryWritten);
    void followHotkeys();

    std::shared_ptr<Clipboard> openClipboard(BackendChoice::Clipboard kind, const SessionFacts& facts,
                                             Failed failed) override;
    std::shared_ptr<FrontWindow> openFrontWindow(BackendChoice::FrontWindow kind, const SessionFacts& facts,
                                                 Failed failed) override;
    std::shared_ptr<KeyInjector> openTyping(BackendChoice::Typing kind, const SessionFacts& facts, Failed failed) override;
    std::shared_ptr<GlobalHotkeys> openHotkeys(BackendChoice::Hotkeys kind, const SessionFacts& facts,
                                               Failed failed) override;
    std::shared_ptr<FrontWindow> openReports(const char* compositorName);
    std::unique_ptr<FrontWindow> takeToplevels();

    Environment environment_;
    QDBusConnection bus_;
    std::unique_ptr<XConnection> connection_;
    std::unique_ptr<X11Hotkeys> x11Hotkeys_;
    // Outlives the typing backends, which may send through it; closed at quit.
    std::unique_ptr<RemoteDesktopPortal> remoteDesktop_;
    std::unique_ptr<X11Accessibility> accessibility_;
    std::unique_ptr<X11CompositorProbe> compositor_;
    std::unique_ptr<ChildProcessRunner> runner_;
    std::unique_ptr<XdgLaunchItems> launchItems_;
    std::unique_ptr<LinuxMachineInfoSource> machine_;
    std::unique_ptr<LogindWakeSignal> wake_;
    // The KWin script reports to us while loaded; unloaded with the front window it feeds.
    std::unique_ptr<KWinScript> kwinScript_;
    std::unique_ptr<LinuxDesktopHotkeys> desktopHotkeys_;
    std::unique_ptr<ServiceRoads> roads_;
    // The portal's hotkeys while the loop uses them.
    QPointer<PortalGlobalHotkeys> portal_;
    // sway's bindings, whose presses join the hotkeys' loop's.
    std::unique_ptr<SwayBindingListener> swayBindings_;
    SessionFacts facts_;
    // What was opened off the main thread for the offer under way.
    Prepared prepared_;
    bool probeAnswered_ = false;
    // Late answers come back to the main thread through it; it goes first.
    std::unique_ptr<QObject> context_;
};

LinuxServices::LinuxServices(const QString& program, Environment environment, QDBusConnection bus)
    : LinuxServices(program, environment, bus, sessionProbe(program, environment, bus))
{
}

LinuxServices::LinuxServices(const QString& program, Environment environment, QDBusConnection bus, Probe probe)
    : parts_(std::make_unique<Parts>(program, std::move(environment), std::move(bus), std::move(probe)))
{
}

LinuxServices::~LinuxServices() = default;

PlatformServices LinuxServices::services() const
{
    return parts_->services();
}

LinuxServices::Parts::Parts(const QString& program, Environment environment, QDBusConnection bus, Probe probe)
    : environment_(std::move(environment)), bus_(std::move(bus)), context_(std::make_unique<QObject>())
{
    // Begun first: it answers while the X11 services are built, and opens the backends that
    // need round trips with the compositor there.
    struct Answer {
        SessionFacts facts;
        bool entryWritten = false;
        std::shared_ptr<Prepared> prepared;
    };
    std::future<Answer> answer;
    if (environment_.wayland()) {
        auto promise = std::make_shared<std::promise<Answer>>();
        answer = promise->get_future();
        QPointer<QObject> context(context_.get());
        WaitPool::instance()->start([promise, probe = std::move(probe), context, display = environment_.waylandDisplay,
                                     home = QThread::currentThread(), this] {
            Answer found;
            found.facts = probe(found.entryWritten);
            found.prepared = prepare(found.facts, display, home);
            promise->set_value(found);
            // Taken here when the start did not wait for it.
            QObject* target = context.data();
            if (target == nullptr)
                return;
            QMetaObject::invokeMethod(target, [context, found, this] {
                if (context.isNull() || probeAnswered_)
                    return;
                probeAnswered_ = true;
                takeFacts(found.facts, QStringLiteral("探测"), found.prepared);
                askLater(found.facts, found.entryWritten);
            }, Qt::QueuedConnection);
        });
    }

    connection_ = std::make_unique<XConnection>(environment_.display.toLocal8Bit());
    x11Hotkeys_ = std::make_unique<X11Hotkeys>(*connection_);
    accessibility_ = std::make_unique<X11Accessibility>(*connection_);
    compositor_ = std::make_unique<X11CompositorProbe>(*connection_);
    runner_ = std::make_unique<ChildProcessRunner>();
    launchItems_ = std::make_unique<XdgLaunchItems>(*runner_, XdgLaunchItems::Setup{.config = environment_.configHome,
                                                                                    .program = program,
                                                                                    .display = environment_.display,
                                                                                    .xauthority = environment_.xauthority});
    machine_ = std::make_unique<LinuxMachineInfoSource>();
    // logind on the system bus; without one there is no check after a wake.
    wake_ = std::make_unique<LogindWakeSignal>();
    desktopHotkeys_ = std::make_unique<LinuxDesktopHotkeys>(
        nullptr, environment_.wayland() ? DesktopHotkeys::Route::nothing : DesktopHotkeys::Route::none, *runner_);
    // Every service on its X11 backend until the session says more.
    roads_ = std::make_unique<ServiceRoads>(static_cast<ServiceBackends&>(*this));
    QObject::connect(roads_.get(), &ServiceRoads::moved, context_.get(), [this] { followHotkeys(); });
    // sway tells us of its nop bindings whenever its socket is named, whatever else holds the
    // keys; the X grab under them still serves XWayland windows. Its presses come as the
    // hotkeys' own: one source of presses.
    if (!environment_.swaySocket.isEmpty()) {
        swayBindings_ = std::make_unique<SwayBindingListener>(
            environment_.swaySocket,
            QHash<QString, quint32>{{HotkeyTriggers::swayPasteCommand(), quint32(HotkeyCenter::Key::paste)},
                                    {HotkeyTriggers::swayPanelCommand(), quint32(HotkeyCenter::Key::panel)}});
        QObject::connect(swayBindings_.get(), &SwayBindingListener::pressed, &roads_->hotkeys(), &GlobalHotkeys::pressed);
    }

    if (answer.valid()) {
        if (answer.wait_for(probeWait) == std::future_status::ready) {
            probeAnswered_ = true;
            const Answer found = answer.get();
            takeFacts(found.facts, QString(), found.prepared);
            askLater(found.facts, found.entryWritten);
        } else {
            Log::write(QStringLiteral("Wayland 会话：探测还没有答复，先用 X11 的做法，答复到了再换"));
        }
    }
}

LinuxServices::Parts::~Parts()
{
    // No late answer reaches the services while they go.
    context_.reset();
    swayBindings_.reset();
    roads_.reset();
}

void LinuxServices::Parts::takeFacts(const SessionFacts& facts, const QString& late, std::shared_ptr<Prepared> prepared)
{
    facts_ = facts;
    if (prepared)
        prepared_ = std::move(*prepared);
    roads_->offer(facts, late);
    // What the loops did not take goes.
    prepared_ = Prepared();
    followHotkeys();
}

// What answered only after the probe's limits is asked again, off the main thread or without
// blocking, and moves the services up when it comes.
void LinuxServices::Parts::askLater(const SessionFacts& facts, bool entryWritten)
{
    QPointer<QObject> context(context_.get());
    if (!facts.portalLate.isEmpty()) {
        SessionProbe::askPortalLater(bus_, facts.portalLate, SessionProbe::portalLateLimitMs,
                                     context_.get(), [this](const QMap<QString, uint>& versions) {
                                         if (versions.isEmpty())
                                             return;
                                         SessionFacts now = facts_;
                                         for (auto it = versions.cbegin(); it != versions.cend(); ++it) {
                                             now.portalVersions.insert(it.key(), it.value());
                                             now.portalLate.removeAll(it.key());
                                         }
                                         takeFacts(now, QStringLiteral("门户"));
                                     });
    }
    // KWin reads a new application entry within a second or two, later on a loaded machine.
    if (entryWritten && facts.hasName(QLatin1String(SessionFacts::kwinName)) &&
        !facts.hasGlobal(QLatin1String(SessionFacts::kdeFakeInput))) {
        const QByteArray display = environment_.waylandDisplay;
        WaitPool::instance()->start([context, display, facts, home = QThread::currentThread(), this] {
            const auto deadline = std::chrono::steady_clock::now() + entryLateLimit;
            std::optional<QMap<QString, uint>> globals;
            while (std::chrono::steady_clock::now() < deadline && !context.isNull()) {
                std::this_thread::sleep_for(entryPoll);
                globals = SessionProbe::globals(display);
                if (globals && globals->contains(QLatin1String(SessionFacts::kdeFakeInput)))
                    break;
                globals.reset();
            }
            if (!globals)
                return;
            SessionFacts offered = facts;
            offered.globals.insert(*globals);
            std::shared_ptr<Prepared> prepared = prepare(offered, display, home);
            QObject* target = context.data();
            if (target == nullptr)
                return;
            QMetaObject::invokeMethod(target, [context, globals = *globals, prepared, this] {
                if (context.isNull())
                    return;
                SessionFacts now = facts_;
                now.globals.insert(globals);
                takeFacts(now, QStringLiteral("KWin 的模拟键盘"), prepared);
            }, Qt::QueuedConnection);
        });
    }
}

// The desktop's route for the paste hotkey follows the hotkeys' loop.
void LinuxServices::Parts::followHotkeys()
{
    const bool portalInUse = roads_->inUse().hotkeys == BackendChoice::Hotkeys::portalShortcuts;
    desktopHotkeys_->follow(portalInUse ? portal_.data() : nullptr,
                            facts_.wayland ? routeWithoutPortal(facts_)
                                           : (environment_.wayland() ? DesktopHotkeys::Route::nothing : DesktopHotkeys::Route::none));
}

std::shared_ptr<Clipboard> LinuxServices::Parts::openClipboard(BackendChoice::Clipboard kind, const SessionFacts&, Failed)
{
    switch (kind) {
    case BackendChoice::Clipboard::qt:
    case BackendChoice::Clipboard::qtUnbridged:
        return std::make_shared<QtClipboard>();
    case BackendChoice::Clipboard::extDataControl:
        return preparedOr(prepared_.clipboards, prepared_.clipboardsRefused, kind, [this] {
            return std::shared_ptr<Clipboard>(DataControlClipboard::open(DataControlClipboard::Protocol::ext, environment_.waylandDisplay));
        });
    case BackendChoice::Clipboard::wlrDataControl:
        return preparedOr(prepared_.clipboards, prepared_.clipboardsRefused, kind, [this] {
            return std::shared_ptr<Clipboard>(DataControlClipboard::open(DataControlClipboard::Protocol::wlr, environment_.waylandDisplay));
        });
    }
    return nullptr;
}

std::shared_ptr<FrontWindow> LinuxServices::Parts::openFrontWindow(BackendChoice::FrontWindow kind, const SessionFacts& facts, Failed)
{
    const qint32 ownPid = X11FrontWindow::currentPid();
    switch (kind) {
    case BackendChoice::FrontWindow::x11:
        return std::make_shared<X11FrontWindow>(*connection_, ownPid);
    case BackendChoice::FrontWindow::swayIpc: {
        auto ipc = std::make_unique<SwayIpcFrontWindow>(environment_.swaySocket, ownPid);
        // foreign-toplevel answers when the socket does not.
        if (facts.hasGlobal(QLatin1String(SessionFacts::foreignToplevel))) {
            if (std::unique_ptr<FrontWindow> toplevels = takeToplevels())
                return std::make_shared<PairedFrontWindow>(std::move(ipc), std::move(toplevels));
            Log::write(QStringLiteral("Wayland 会话：%1 打不开，前台窗口只问 %2")
                           .arg(BackendChoice::name(BackendChoice::FrontWindow::foreignToplevel),
                                BackendChoice::name(BackendChoice::FrontWindow::swayIpc)));
        }
        return std::shared_ptr<FrontWindow>(std::move(ipc));
    }
    case BackendChoice::FrontWindow::foreignToplevel:
        return std::shared_ptr<FrontWindow>(takeToplevels());
    case BackendChoice::FrontWindow::kwinScript: {
        // KWin runs the script from a file: only in the user's own runtime folder.
        if (environment_.runtimeDir.isEmpty())
            return nullptr;
        std::shared_ptr<FrontWindow> reports = openReports(SessionFacts::kwinName);
        if (!reports)
            return nullptr;
        QDBusConnection bus = bus_;
        kwinScript_ = std::make_unique<KWinScript>(bus, environment_.runtimeDir + QStringLiteral("/yendar"));
        if (!kwinScript_->load(bus.baseService())) {
            kwinScript_.reset();
            return nullptr;
        }
        // The script goes with the reports it feeds.
        return std::shared_ptr<FrontWindow>(reports.get(), [this, reports](FrontWindow*) mutable {
            kwinScript_.reset();
            reports.reset();
        });
    }
    case BackendChoice::FrontWindow::gnomeExtension: {
        // The extension reports to the program's well-known name, which only the running
        // instance holds: a second start does not take it over.
        QDBusConnection bus = bus_;
        if (!bus.registerService(QLatin1String(AppInfo::bundleIdentifier))) {
            Log::write(QStringLiteral("Wayland 会话：会话总线名 %1 已被占用，收不到 GNOME Shell 扩展的报告")
                           .arg(QLatin1String(AppInfo::bundleIdentifier)));
            return nullptr;
        }
        std::shared_ptr<FrontWindow> reports = openReports(SessionFacts::shellName);
        if (reports && !facts.gnomeExtensionActive && facts.gnomeShellMajor > 0) {
            // Laid out for the user to enable; the Shell loads it at the next login.
            if (GnomeShellExtension::install(environment_.dataHome, facts.gnomeShellMajor))
                Log::write(QStringLiteral("GNOME Shell 扩展已放入 ") + GnomeShellExtension::folder(environment_.dataHome));
            else
                Log::write(QStringLiteral("GNOME Shell 扩展放不进 ") + GnomeShellExtension::folder(environment_.dataHome));
        }
        return reports;
    }
    }
    return nullptr;
}

std::unique_ptr<FrontWindow> LinuxServices::Parts::takeToplevels()
{
    if (prepared_.toplevels)
        return std::move(prepared_.toplevels);
    return ForeignToplevelFrontWindow::open(environment_.waylandDisplay);
}

std::shared_ptr<FrontWindow> LinuxServices::Parts::openReports(const char* compositorName)
{
    auto reports = std::make_shared<ReportedFrontWindow>(bus_, QLatin1String(compositorName),
                                                         uint(::getuid()), X11FrontWindow::currentPid());
    if (!reports->listen())
        return nullptr;
    return reports;
}

std::shared_ptr<KeyInjector> LinuxServices::Parts::openTyping(BackendChoice::Typing kind, const SessionFacts&, Failed failed)
{
    switch (kind) {
    case BackendChoice::Typing::x11:
        return std::make_shared<X11KeyInjector>(*connection_);
    case BackendChoice::Typing::virtualKeyboard:
        return preparedOr(prepared_.keyboards, prepared_.keyboardsRefused, kind, [this] {
            return std::shared_ptr<KeyInjector>(VirtualKeyboardKeyInjector::open(environment_.waylandDisplay));
        });
    case BackendChoice::Typing::kdeFakeInput:
        return preparedOr(prepared_.keyboards, prepared_.keyboardsRefused, kind, [this] {
            return std::shared_ptr<KeyInjector>(FakeInputKeyInjector::open(environment_.waylandDisplay));
        });
    case BackendChoice::Typing::remoteDesktopPortal: {
        // The session, and with it the desktop's consent, is asked for at the first paste; a
        // refusal holds for the run.
        if (!remoteDesktop_)
            remoteDesktop_ = std::make_unique<RemoteDesktopPortal>(bus_);
        auto keys = std::make_shared<RemoteDesktopKeyInjector>(*remoteDesktop_);
        QObject::connect(remoteDesktop_.get(), &RemoteDesktopSession::opened, keys.get(),
                         [failed](RemoteDesktopSession::Outcome outcome) {
                             if (outcome == RemoteDesktopSession::Outcome::refused)
                                 failed(QStringLiteral("远程桌面会话被拒绝"));
                         });
        return keys;
    }
    case BackendChoice::Typing::copyOnly:
        return std::make_shared<CopyOnlyKeyInjector>();
    }
    return nullptr;
}

std::shared_ptr<GlobalHotkeys> LinuxServices::Parts::openHotkeys(BackendChoice::Hotkeys kind, const SessionFacts&, Failed failed)
{
    if (kind != BackendChoice::Hotkeys::portalShortcuts)
        return borrowed<GlobalHotkeys>(*x11Hotkeys_);
    QDBusConnection bus = bus_;
    if (!bus.isConnected())
        return nullptr;
    // The X grab stays under the portal: it serves XWayland windows until the desktop holds a
    // key, and every key the desktop does not hold.
    const auto shortcut = [](HotkeyCenter::Key key, const char* name) {
        return PortalGlobalHotkeys::Shortcut{quint32(key), QLatin1String(name), HotkeyRecorderModel::title(key)};
    };
    auto portal = std::make_shared<PortalGlobalHotkeys>(
        bus, *x11Hotkeys_, QList{shortcut(HotkeyCenter::Key::paste, "paste"), shortcut(HotkeyCenter::Key::panel, "toggle-panel")});
    PortalGlobalHotkeys* raw = portal.get();
    // A silence may still end: the X grab serves meanwhile, and the desktop's route says so.
    QObject::connect(raw, &PortalGlobalHotkeys::stateChanged, raw, [raw, failed] {
        if (raw->refusedForGood())
            failed(raw->refusal());
    });
    portal_ = raw;
    return portal;
}

PlatformServices LinuxServices::Parts::services() const
{
    return PlatformServices{
        .clipboard = roads_->clipboard(),
        .hotkeys = roads_->hotkeys(),
        .desktopHotkeys = *desktopHotkeys_,
        .keys = roads_->keys(),
        .frontWindow = roads_->frontWindow(),
        .accessibility = *accessibility_,
        .launchItems = *launchItems_,
        .machine = *machine_,
        .compositor = *compositor_,
        .wake = *wake_,
        .clock = Clock::system(),
        .unshiftedKeysym = [](quint32 keycode, quint32 keysym) { return X11KeyboardMap::unshiftedKeysym(keycode, keysym); },
        .waylandSession = environment_.wayland(),
        .road = *roads_,
    };
}
