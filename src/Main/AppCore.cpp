/*
 * Wires the application's objects together and starts them. The constructors hand the platform
 * services, the outside parts and earlier members to the objects that need them; the hosts built
 * towards the end gather those objects for the windows. Presses travel from `hotkeys` to
 * `bindings`, which is built over `paste` and the router. start() is a separate step, to be called
 * once the whole object stands.
 */
#include "Main/AppCore.h"

#include "App/Startup.h"
#include "App/WindowRouter.h"
#include "Core/Clock.h"
#include "Platform/AppInfo.h"

namespace {

// Takes the environment by value and replaces only its layout, so the updater works in the same
// data folder as the store whatever layout the environment came with.
UpdaterEnvironment inFolder(UpdaterEnvironment environment, const DataLayout& layout)
{
    environment.layout = layout;
    return environment;
}

} // namespace

// Reads the clock once and passes the value on, so that `sequencer` and `shots` start from the
// same instant. With two readings, one at 23:59:59.999 and one just after, they could begin on
// different days.
AppCore::AppCore(Store store, const PlatformServices& platform, Outside outside, WebServiceSession& webService,
                 WindowRouter& router)
    : AppCore(std::move(store), platform, std::move(outside), webService, router, platform.clock.now())
{
}

// Members are built in the order the class declares them, whatever the order written here, so a
// member used by value or called during building must be declared earlier. The `hotkeys` callback
// names `bindings`, which comes later: it may run only after construction. `store` is copied into
// `stateStore`, not moved, because later members still read it. Parts of `outside` that several
// members need, such as `sessions`, `openUrl` and `local`, are copied as well; only those with a
// single use are moved. The pause for the road is converted to whole milliseconds: 1.5 seconds
// gives 1500.
AppCore::AppCore(Store store, const PlatformServices& platform, Outside outside, WebServiceSession& webService,
                 WindowRouter& router, const QDateTime& now)
    : stateStore(store),
      registry(stateStore, platform.clock, std::move(outside.registryFlow)),
      launch(platform.launchItems, outside.launch),
      hotkeys(platform.hotkeys, [this](HotkeyCenter::Key key) { bindings.pressed(key); }),
      settings(store, Settings::defaultsFor(outside.local), launch, hotkeys, registry),
      sequencer(store, now),
      shots(stateStore, sequencer, now),
      uploader(shots, registry, platform.clock, outside.transport, outside.sessions),
      accessibility(platform.accessibility),
      updaterHost([this](std::function<void()> then) { launch.disableAgentIfEnabled(std::move(then)); }),
      updater(inFolder(std::move(outside.updater), store.layout()), platform.clock, webService, updaterHost, platform.wake),
      road(platform.clipboard, platform.clock, shots, uploader, registry, settings, views, router),
      // Keys go to real windows, which read them in real time: the typist waits on the system's
      // clock.
      typist(platform.keys, platform.clipboard, Clock::system(), outside.typing),
      paste(shots, registry, uploader, stateStore, platform.frontWindow, platform.accessibility, typist,
            [this] { return settings.settings(); },
            [this](double seconds) { road.suppressFor(qint64(seconds * 1000.0)); },
            PasteController::Lookup{.frontMayBeUnknown = platform.waylandSession,
                                    .sessions = outside.sessions,
                                    .sessionsUnder = std::move(outside.sessionsUnder)},
            PasteController::uploadWaitMs),
      bindings(paste, router),
      maintenance(platform.clock, shots, uploader, registry, settings, accessibility),
      shotActions(shots, uploader, registry, store.layout(), outside.openUrl),
      panelHost({.views = views,
                 .shots = shots,
                 .actions = shotActions,
                 .registry = registry,
                 .settings = settings,
                 .router = router,
                 .road = platform.road,
                 .clock = platform.clock}),
      trayHost({.shots = shots,
                .actions = shotActions,
                .updater = updater,
                .router = router,
                .onTestFolder = store.layout().overridden()}),
      shotsHost({.shots = shots,
                 .actions = shotActions,
                 .uploader = uploader,
                 .registry = registry,
                 .settings = settings,
                 .views = views,
                 .router = router,
                 .road = road}),
      settingsHost({.settings = settings,
                    .hotkeys = hotkeys,
                    .registry = registry,
                    .road = road,
                    .updater = updater,
                    .router = router,
                    .desktopHotkeys = platform.desktopHotkeys,
                    .desktopRoad = platform.road,
                    .version = AppInfo::version(),
                    .build = AppInfo::build(),
                    .layout = store.layout(),
                    .unshiftedKeysym = platform.unshiftedKeysym,
                    .openUrl = outside.openUrl}),
      onboardingHost({.settings = settings,
                      .accessibility = accessibility,
                      .registry = registry,
                      .shots = shots,
                      .hotkeys = hotkeys,
                      .road = road,
                      .desktopHotkeys = platform.desktopHotkeys,
                      .desktopRoad = platform.road,
                      .clock = platform.clock}),
      serverViews({.registry = registry,
                   .shots = shots,
                   .clock = platform.clock,
                   .settings = settings,
                   .accessibility = accessibility,
                   .views = views,
                   .uploader = uploader,
                   .road = road,
                   .router = router,
                   .layout = store.layout(),
                   .local = outside.local,
                   .sessions = outside.sessions}),
      feedbackFacts({.registry = registry,
                     .shots = shots,
                     .settings = settings,
                     .accessibility = accessibility,
                     .machine = platform.machine,
                     .clock = platform.clock})
{
    // Nothing told the paste its target: the user picks in the panel.
    QObject::connect(&paste, &PasteController::targetUnknown, &paste, [&router] {
        // A panel that is already visible is left as it is, since the call is a toggle. The router
        // is held by reference here, so it must outlive `paste`.
        if (!router.panelVisible())
            router.togglePanel();
    });
}

void AppCore::start()
{
    // This aggregate is a temporary that is gone when the statement ends. Work that outlasts run()
    // has to rest on the members of this class, not on the Startup object.
    Startup{.settings = settings,
            .registry = registry,
            .shots = shots,
            .accessibility = accessibility,
            .maintenance = maintenance,
            .road = road,
            .hotkeys = hotkeys,
            .updater = updater}
        .run();
}
