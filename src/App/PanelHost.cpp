#include "App/PanelHost.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"
#include "Core/Clock.h"
#include "Platform/DesktopRoad.h"

PanelHost::PanelHost(AppState& state, DesktopRoad& road, QObject* parent)
    : QObject(parent), state_(state), road_(road)
{
    connect(&state_, &AppState::changed, this, &PanelHost::changed);
    connect(&road_, &DesktopRoad::changed, this, &PanelHost::changed);
}

PanelHost::Snapshot PanelHost::snapshot() const
{
    const ShotStore& shots = state_.shots();
    const ServerRegistry& registry = state_.registry();
    const DesktopRoad::State road = road_.state();
    // One line: native copies unseen weighs more than the front window unknown.
    return {state_.panelTab(),
            shots.todayCount(state_.clock().now()),
            shots.paused(),
            shots.selected(),
            state_.settings().hotkeyPaste,
            registry.servers(),
            registry.status(),
            road.clipboardNotice.isEmpty() ? road.frontWindowNotice : road.clipboardNotice,
            road.copyOnly};
}

void PanelHost::showTab(std::optional<PanelTab> tab)
{
    state_.setPanelTab(tab ? *tab : state_.preferredTab());
}

void PanelHost::togglePause()
{
    state_.shots().setPaused(!state_.shots().paused());
}

void PanelHost::openShotsFolder()
{
    state_.openShotsFolder();
}

const Clock& PanelHost::clock() const
{
    return state_.clock();
}

void PanelHost::clearAll()
{
    state_.clearAll();
}

void PanelHost::recheckAll()
{
    state_.registry().recheckAll();
}

void PanelHost::openOnboarding()
{
    state_.openOnboarding();
}

void PanelHost::showFeedbackWindow()
{
    state_.showFeedbackWindow();
}

void PanelHost::openSettings()
{
    state_.openSettings();
}
