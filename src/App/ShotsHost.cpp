#include "App/ShotsHost.h"

#include "App/AppState.h"
#include "Capture/ShotFiles.h"
#include "Capture/ShotStore.h"

ShotsHost::ShotsHost(AppState& state, OpenUrl openUrl, QObject* parent)
    : QObject(parent), state_(state), openUrl_(std::move(openUrl))
{
    connect(&state_, &AppState::settingsChanged, this, &ShotsHost::changed);
    connect(&state_.registry(), &ServerRegistry::serversChanged, this, &ShotsHost::changed);
    connect(&state_.registry(), &ServerRegistry::statusChanged, this, &ShotsHost::changed);
    connect(&state_.shots(), &ShotStore::shotsChanged, this, &ShotsHost::changed);
    connect(&state_.shots(), &ShotStore::selectedChanged, this, &ShotsHost::changed);
}

ShotsHost::Snapshot ShotsHost::snapshot() const
{
    const ShotStore& shots = state_.shots();
    const ServerRegistry& registry = state_.registry();
    return {shots.shots(), shots.selectedName(), registry.servers(), registry.status(), state_.settings()};
}

void ShotsHost::showServersTab()
{
    state_.setPanelTab(PanelTab::servers);
}

void ShotsHost::select(const std::optional<QString>& name)
{
    state_.selectShot(name);
}

void ShotsHost::view(const QString& name)
{
    const std::optional<Shot> shot = state_.shots().shotNamed(name);
    state_.hidePanel();
    if (!shot)
        return;
    if (!ShotFiles::isShotPath(shot->localPath, state_.store().layout().shotsFolder())
        || shot->localPath.section(QLatin1Char('/'), -1) != shot->name)
        return;
    openUrl_(QUrl::fromLocalFile(shot->localPath));
}

void ShotsHost::copyPath(const QString& text, const QString& label)
{
    state_.copyPath(text, label);
}

void ShotsHost::reupload(const QString& name)
{
    state_.reupload(name);
}

void ShotsHost::remove(const QString& name)
{
    state_.deleteShot(name);
}
