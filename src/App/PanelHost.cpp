/*
 * Gives the panel one snapshot of its state and passes its commands on to the shot store, the shot
 * actions, the server registry and the window router. Every source signal connected here ends in
 * the same changed(), after which a listener takes a fresh snapshot(). The host keeps no state of
 * its own beyond the references in p_, so each snapshot is built from the live objects.
 */
#include "App/PanelHost.h"

#include "App/SettingsController.h"
#include "App/ShotActions.h"
#include "App/ViewState.h"
#include "App/WindowRouter.h"
#include "Capture/ShotStore.h"
#include "Core/Clock.h"
#include "Platform/DesktopRoad.h"

PanelHost::PanelHost(Parts parts, QObject* parent) : QObject(parent), p_(parts)
{
    connect(&p_.views, &ViewState::panelTabChanged, this, &PanelHost::changed);
    connect(&p_.shots, &ShotStore::shotsChanged, this, &PanelHost::changed);
    connect(&p_.shots, &ShotStore::selectedChanged, this, &PanelHost::changed);
    connect(&p_.shots, &ShotStore::pausedChanged, this, &PanelHost::changed);
    connect(&p_.registry, &ServerRegistry::serversChanged, this, &PanelHost::changed);
    connect(&p_.registry, &ServerRegistry::statusChanged, this, &PanelHost::changed);
    connect(&p_.settings, &SettingsController::changed, this, &PanelHost::changed);
    connect(&p_.road, &DesktopRoad::changed, this, &PanelHost::changed);
}

PanelHost::Snapshot PanelHost::snapshot() const
{
    // Read once, so that the notice and copyOnly come from the same state. The clipboard notice
    // wins when it has text; otherwise the front window notice is used, which may be empty too.
    const DesktopRoad::State road = p_.road.state();
    // One line: native copies unseen weighs more than the front window unknown.
    return {.tab = p_.views.panelTab(),
            .todayCount = p_.shots.todayCount(p_.clock.now()),
            .paused = p_.shots.paused(),
            .selected = p_.shots.selected(),
            .hotkeyPaste = p_.settings.settings().hotkeyPaste,
            .servers = p_.registry.servers(),
            .status = p_.registry.status(),
            .desktopNotice = road.clipboardNotice.isEmpty() ? road.frontWindowNotice : road.clipboardNotice,
            .copyOnly = road.copyOnly};
}

PanelTab PanelHost::preferredTab() const
{
    // Shots come first only when onboarding is done and at least one server is listed. A user who
    // finished onboarding and then removed the last server gets the servers tab.
    return p_.settings.settings().onboardingDone && !p_.registry.servers().isEmpty() ? PanelTab::shots
                                                                                      : PanelTab::servers;
}

void PanelHost::showTab(std::optional<PanelTab> tab)
{
    // Without a tab the preferred one is worked out at this moment, so it follows the current
    // settings and servers.
    p_.views.setPanelTab(tab ? *tab : preferredTab());
}

void PanelHost::togglePause()
{
    p_.shots.setPaused(!p_.shots.paused());
}

void PanelHost::openShotsFolder()
{
    p_.actions.openShotsFolder();
}

void PanelHost::clearAll()
{
    p_.actions.clearAll();
}

void PanelHost::recheckAll()
{
    p_.registry.recheckAll();
}

void PanelHost::openOnboarding()
{
    p_.router.openOnboarding();
}

void PanelHost::showFeedbackWindow()
{
    p_.router.showFeedbackWindow();
}

void PanelHost::openSettings()
{
    p_.router.openSettings();
}
