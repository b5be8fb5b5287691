#pragma once

// What the application's tests share: the program's objects as Main builds them, over fakes
// of every system service and a manual clock, the real stores in a temporary data directory,
// a scripted receiver, a connect flow that answers at once, and the toasts it asked for.
#include "Storage/DataLayout.h"
#include "WebService/WebServiceSession.h"
#include "App/FakeDesktopRoad.h"
#include "App/FakeWindowRouter.h"
#include "Capture/ClipboardWatcher.h"
#include "Main/AppCore.h"
#include "Platform/WakeSignal.h"
#include "fixtures/FakeCompositor.h"

#include "Core/WaitPool.h"
#include "Platform/MachineInfoSource.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"
#include "Storage/StateStore.h"
#include "Transfer/SSHConfig.h"
#include "Uploads/UploaderTestKit.h"
#include "fixtures/FakeAccessibility.h"
#include "fixtures/FakeDesktopHotkeys.h"
#include "fixtures/FakeFrontWindow.h"
#include "fixtures/FakeGlobalHotkeys.h"
#include "fixtures/FakeLaunchItems.h"
#include "fixtures/ManualClock.h"
#include "fixtures/MemoryClipboard.h"
#include "fixtures/RecordingKeyInjector.h"
#include "fixtures/TestImages.h"
#include "fixtures/TestEnv.h"

#include <QFile>
#include <QThreadPool>
#include <QTimer>
#include <QTemporaryDir>

#include <memory>

namespace AppStateKit {

using UploaderTestKit::makeServer;
using UploaderTestKit::ScriptedTransport;
using UploaderTestKit::waitUntil;

struct Toast {
    QString line;
    ToastKind kind = ToastKind::standing;
    bool operator==(const Toast&) const = default;
};

inline void PrintTo(const Toast& toast, std::ostream* os)
{
    *os << '(' << toast.line.toStdString() << ", " << int(toast.kind) << ')';
}

// A connect that answers at once: it works unless the server's name is listed unreachable
// (read at each connect); scripts are not part of these tests.
class ReachableFlow : public RegistryFlow {
public:
    explicit ReachableFlow(const QStringList& unreachable) : unreachable_(unreachable) {}

    ConnectFlow::Outcome connect(const Server& server, const std::optional<QString>&, PasswordLogin::Secret,
                                 const QList<Server>&, const StageFunction&, const CancelToken&) override
    {
        ConnectFlow::Outcome outcome;
        outcome.ok = !unreachable_.contains(server.name);
        outcome.message = outcome.ok ? QStringLiteral("已连接") : QStringLiteral("连不上");
        if (outcome.ok)
            outcome.update.user = QStringLiteral("u");
        return outcome;
    }
    FlowResult<InstallScript::UninstallResult> uninstall(const Server&, bool, PasswordLogin::Secret) override
    {
        return FlowError{QStringLiteral("不在这个测试里")};
    }
    FlowResult<QMap<QString, bool>> applyRules(const Server&, const QStringList&, PasswordLogin::Secret) override
    {
        return FlowError{QStringLiteral("不在这个测试里")};
    }
    void closeSharedConnection(const Server&) override {}
    std::optional<QString> writeSshConfig(const QList<Server>& servers) override
    {
        return SSHConfig::write(servers, TestEnv::layout());
    }

private:
    const QStringList& unreachable_;
};

class FakeMachine : public MachineInfoSource {
public:
    QString productName() const override { return QStringLiteral("ThinkPad X1 Carbon"); }
    qint64 physicalMemoryBytes() const override { return (qint64(16) << 30) + 12345; }
    QString kernelRelease() const override { return QStringLiteral("6.1.0-18-amd64"); }
};

// The updater of a test: no bundle, and a service address where nothing listens, so a check
// ends at once as offline.
inline UpdaterEnvironment offlineUpdater(const QString& data)
{
    UpdaterEnvironment updater;
    updater.layout = DataLayout(data);
    updater.serviceBase = QUrl(QStringLiteral("http://127.0.0.1:9/"));
    updater.version = QStringLiteral("1.0.0");
    updater.runsAsBundle = false;
    return updater;
}

// Fakes of every platform service, a manual clock and a wake signal that tests emit.
struct PlatformFakes {
    MemoryClipboard clipboard;
    FakeGlobalHotkeys hotkeys;
    FakeDesktopHotkeys desktopHotkeys;
    RecordingKeyInjector keys;
    FakeFrontWindow front;
    FakeAccessibility accessibility;
    FakeLaunchItems launchItems;
    FakeMachine machine;
    ManualClock clock{QDateTime(QDate(2025, 3, 2), QTime(10, 0))};
    FakeCompositor compositor;
    WakeSignal wake;
    bool waylandSession = false;
    // What the desktop lets the program do, as the platform says it; all by default.
    FakeDesktopRoad road;

    // The real hotkeys or clipboard where a test brings them.
    PlatformServices services(GlobalHotkeys* hotkeyBackend = nullptr, Clipboard* clipboardBackend = nullptr)
    {
        return {.clipboard = clipboardBackend ? *clipboardBackend : clipboard,
                .hotkeys = hotkeyBackend ? *hotkeyBackend : hotkeys,
                .desktopHotkeys = desktopHotkeys,
                .keys = keys,
                .frontWindow = front,
                .accessibility = accessibility,
                .launchItems = launchItems,
                .machine = machine,
                .compositor = compositor,
                .wake = wake,
                .clock = clock,
                .unshiftedKeysym = [](quint32, quint32 keysym) { return keysym; },
                .waylandSession = waylandSession,
                .road = road};
    }
};

struct World : PlatformFakes {
    QTemporaryDir dir;
    QString data = dir.path() + QStringLiteral("/data");
    QString program = dir.path() + QStringLiteral("/yendar");
    std::shared_ptr<ScriptedTransport> transport = std::make_shared<ScriptedTransport>();
    // The names of the servers whose connect fails.
    QStringList unreachable;
    // The user's ssh sessions, and those under each process id, as the process table would give them.
    QList<SSHSession> sessions;
    QMap<qint32, QList<SSHSession>> sessionsUnder;
    FakeWindowRouter router;
    WebServiceSession webService;
    std::unique_ptr<AppCore> core;
    QList<Toast> toasts;
    // Where the program would open a file or folder for the user: nothing unless a test says.
    std::function<void(const QUrl&)> opener;

    // Where the updater of a running build 57 asks for updates; none: no bundle, nowhere that
    // answers.
    std::optional<QUrl> updateService;
    // The machine the settings' default title patterns name: a fixture's, never the one the
    // tests run on.
    LocalSystem local{.loginName = QStringLiteral("me"), .homeDirectory = QString(), .hostName = [] { return QStringLiteral("localhost"); }};
    // The hotkeys' backend and the clipboard: the fakes unless a test brings the real ones.
    GlobalHotkeys* hotkeyBackend = &hotkeys;
    Clipboard* clipboardBackend = &clipboard;

    explicit World(const QList<Server>& servers = {makeServer("A")}, bool launchApplies = false,
                   GlobalHotkeys* realHotkeys = nullptr, Clipboard* realClipboard = nullptr)
    {
        if (realHotkeys)
            hotkeyBackend = realHotkeys;
        if (realClipboard)
            clipboardBackend = realClipboard;
        StateStore seed{Store(DataLayout(data))};
        seed.save(servers);
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write("#!/bin/sh\n");
        file.close();
        build(launchApplies);
    }
    ~World()
    {
        transport->release();
        if (core) {
            waitUntil([this] { return core->uploader.isIdle() && core->road.isIdle(); });
            core.reset();
        }
        // A connect still running on the pool reads this world.
        WaitPool::instance()->waitForDone(30000);
    }

    void build(bool launchApplies)
    {
        const PlatformServices platform = services(hotkeyBackend, clipboardBackend);
        UpdaterEnvironment updater = offlineUpdater(data);
        if (updateService) {
            updater.serviceBase = *updateService;
            updater.buildNumber = 57;
            updater.runsAsBundle = true;
        }
        AppCore::Outside outside{
            .launch = {.applies = launchApplies, .isAgent = false, .relaunchFlag = DataLayout(data).relaunchFlag(), .program = program},
            .updater = std::move(updater),
            .registryFlow = std::make_shared<ReachableFlow>(unreachable),
            .transport = transport,
            .sessions = [this] { return sessions; },
            .sessionsUnder = [this](qint32 pid) { return sessionsUnder.value(pid); },
            .typing = noWaits(),
            .local = local,
            .openUrl = [this](const QUrl& url) {
                if (opener)
                    opener(url);
            }};
        core = std::make_unique<AppCore>(Store(DataLayout(data)), platform, std::move(outside), webService, router);
        const auto collect = [this](const QString& line, ToastKind kind) { toasts.append({line, kind}); };
        QObject::connect(&core->road, &CaptureRoad::toast, &core->road, collect);
        QObject::connect(&core->paste, &PasteController::toast, &core->paste, collect);
        QObject::connect(&core->serverViews, &AppServerViewsHost::toast, &core->serverViews, collect);
    }

    // A typist that never waits.
    static Typist::Timing noWaits()
    {
        return {.chunkPauseMs = 0, .modifierWaitMs = 0, .keymapRestoreMs = 0, .pasteRestoreMs = 0, .copyRestoreMs = 0};
    }

    const ClipboardWatcher& watcher() const { return *core->road.findChild<ClipboardWatcher*>(); }
    QList<QTimer*> timers() const { return core->maintenance.findChildren<QTimer*>(); }

    // Rebuilt by build(): the program ends here.
    void drop() { core.reset(); }

    // The clipboard watcher and the hotkeys on, as the start turns them on.
    void startCapture()
    {
        core->road.start();
        core->hotkeys.install(core->settings.settings());
    }

    Server server(const QString& name) const
    {
        for (const Server& s : core->registry.servers())
            if (s.name == name)
                return s;
        return {};
    }

    // The parts the program's panel host is built of, for a host of a test's own.
    PanelHost::Parts panelParts()
    {
        return {.views = core->views,
                .shots = core->shots,
                .actions = core->shotActions,
                .registry = core->registry,
                .settings = core->settings,
                .router = router,
                .road = road,
                .clock = clock};
    }
    // The parts the program's server views' host is built of, for a host of a test's own.
    AppServerViewsHost::Parts serverViewsParts()
    {
        return {.registry = core->registry,
                .shots = core->shots,
                .clock = clock,
                .settings = core->settings,
                .accessibility = core->accessibility,
                .views = core->views,
                .uploader = core->uploader,
                .road = core->road,
                .router = router,
                .layout = DataLayout(data),
                .local = local,
                .sessions = [this] { return sessions; }};
    }
    // The parts of the settings window's host, with the facts a test gives.
    SettingsHost::Parts settingsParts(QString version, QString build, SettingsHost::KeysymOf unshiftedKeysym,
                                      OpenUrl openUrl)
    {
        return {.settings = core->settings,
                .hotkeys = core->hotkeys,
                .registry = core->registry,
                .road = core->road,
                .updater = core->updater,
                .router = router,
                .desktopHotkeys = desktopHotkeys,
                .desktopRoad = road,
                .version = std::move(version),
                .build = std::move(build),
                .layout = DataLayout(data),
                .unshiftedKeysym = std::move(unshiftedKeysym),
                .openUrl = std::move(openUrl)};
    }

    // A clipboard image as the watcher hands it over, `seconds` after the last one; waits for
    // the road to end.
    bool capture(const QImage& image, qint64 seconds = 200)
    {
        clock.advance(seconds * 1000);
        core->road.capture({TestImages::png(image), "png"}, clock.moment());
        return settle();
    }
    // The queue has stored the image and the uploader has answered.
    bool settle()
    {
        return waitUntil([this] { return core->road.isIdle() && core->uploader.isIdle(); });
    }
    static QImage distinct(int i) { return TestImages::solid({64, 48}, QColor::fromHsv((i * 37) % 360, 200, 200)); }
    int purges(const QString& serverName) const
    {
        int n = 0;
        for (const QString& event : transport->events())
            n += event.startsWith(QStringLiteral("purge ") + serverName + QLatin1Char(' ')) ? 1 : 0;
        return n;
    }
};

} // namespace AppStateKit
