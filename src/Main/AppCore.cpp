#include "Main/AppCore.h"

#include "App/AppState.h"
#include "App/CaptureRoad.h"
#include "App/HotkeyBindings.h"
#include "App/Maintenance.h"
#include "App/PanelHost.h"
#include "App/SettingsController.h"
#include "App/Startup.h"
#include "App/TrayHost.h"
#include "App/ViewState.h"
#include "App/WindowRouter.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Core/Clock.h"
#include "Paste/Accessibility.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/PasteController.h"
#include "Servers/ServerRegistry.h"
#include "Storage/StateStore.h"
#include "Updates/ProgramUpdaterHost.h"
#include "Updates/Updater.h"

#include <QPointer>

AppCore::AppCore(Store store, const PlatformServices& platform, Outside outside, WebServiceSession& webService,
                 WindowRouter& router)
    : platform_(platform)
{
    const Clock& clock = platform_.clock;
    stateStore_ = std::make_unique<StateStore>(store);
    registry_ = std::make_unique<ServerRegistry>(*stateStore_, clock, std::move(outside.registryFlow));
    launch_ = std::make_unique<LaunchManager>(platform_.launchItems, outside.launch);
    // The presses go to the bindings, made below once the paste road stands.
    hotkeys_ = std::make_unique<HotkeyCenter>(platform_.hotkeys, [this](HotkeyCenter::Key key) { bindings_->pressed(key); });
    settings_ = std::make_unique<SettingsController>(store, Settings::defaultsFor(outside.local), *launch_, *hotkeys_,
                                                     *registry_);
    const QDateTime now = clock.now();
    sequencer_ = std::make_unique<Sequencer>(store, now);
    shots_ = std::make_unique<ShotStore>(*stateStore_, *sequencer_, now);
    uploader_ = std::make_unique<Uploader>(*shots_, *registry_, clock, outside.transport, outside.sessions);
    accessibility_ = std::make_unique<Accessibility>(platform_.accessibility);
    UpdaterEnvironment updaterEnv = std::move(outside.updater);
    updaterEnv.layout = store.layout();
    updaterHost_ = std::make_unique<ProgramUpdaterHost>([launch = launch_.get()](std::function<void()> then) {
        launch->disableAgentIfEnabled(std::move(then));
    });
    updater_ = std::make_unique<Updater>(std::move(updaterEnv), clock, webService, *updaterHost_, platform_.wake);
    views_ = std::make_unique<ViewState>();
    road_ = std::make_unique<CaptureRoad>(platform_.clipboard, clock, *shots_, *uploader_, *registry_, *settings_,
                                          *views_, router);
    // Keys go to real windows, which read them in real time: the typist waits on the system's clock.
    typist_ = std::make_unique<Typist>(platform_.keys, platform_.clipboard, Clock::system(), outside.typing);
    const QPointer<CaptureRoad> road(road_.get());
    paste_ = std::make_unique<PasteController>(
        *shots_, *registry_, *uploader_, *stateStore_, platform_.frontWindow, platform_.accessibility, *typist_,
        [settings = settings_.get()] { return settings->settings(); },
        [road](double seconds) {
            if (road)
                road->suppressFor(qint64(seconds * 1000.0));
        },
        PasteController::Lookup{platform_.waylandSession, outside.sessions, std::move(outside.sessionsUnder)});
    QObject::connect(paste_.get(), &PasteController::targetUnknown, paste_.get(), [&router] {
        if (!router.panelVisible())
            router.togglePanel();
    });
    bindings_ = std::make_unique<HotkeyBindings>(*paste_, router);
    maintenance_ = std::make_unique<Maintenance>(clock, *shots_, *uploader_, *registry_, *settings_, *accessibility_);
    state_ = std::make_unique<AppState>(AppState::Parts{store, *settings_, *views_, *road_, router, *shots_, *registry_,
                                                        *uploader_, *hotkeys_, *accessibility_, *updater_,
                                                        platform_.machine, clock, outside.sessions,
                                                        outside.local});
    panelHost_ = std::make_unique<PanelHost>(*state_, platform_.road);
    trayHost_ = std::make_unique<TrayHost>(*state_);
    QObject::connect(road_.get(), &CaptureRoad::toast, state_.get(), &AppState::toast);
    QObject::connect(paste_.get(), &PasteController::toast, state_.get(), &AppState::toast);
}

AppCore::~AppCore() = default;

void AppCore::start()
{
    Startup{*settings_, *registry_, *shots_, *accessibility_, *maintenance_, *road_, *hotkeys_, *updater_}.run();
}
