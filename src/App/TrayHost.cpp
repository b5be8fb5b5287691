#include "App/TrayHost.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"

TrayHost::TrayHost(AppState& state, QObject* parent) : QObject(parent), state_(state)
{
    connect(&state_, &AppState::changed, this, &TrayHost::changed);
}

TrayHost::Snapshot TrayHost::snapshot() const
{
    return {state_.shots().paused(), state_.shots().doneAnyCount()};
}

bool TrayHost::onTestFolder() const
{
    return state_.store().layout().overridden();
}

void TrayHost::togglePause()
{
    state_.shots().setPaused(!state_.shots().paused());
}

void TrayHost::openShotsFolder()
{
    state_.openShotsFolder();
}

void TrayHost::clearAll()
{
    state_.clearAll();
}

void TrayHost::openSettings()
{
    state_.openSettings();
}

void TrayHost::showFeedbackWindow()
{
    state_.showFeedbackWindow();
}

void TrayHost::checkUpdates()
{
    state_.checkUpdates();
}
