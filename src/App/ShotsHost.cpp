/*
 * Passes the shots page's reads and clicks on to the parts it was given and keeps no shot data of
 * its own. Changes in the settings, the server registry and the shot store all come out as one
 * changed() without arguments, so a listener calls snapshot() again to learn what is different.
 */
#include "App/ShotsHost.h"

#include "App/CaptureRoad.h"
#include "App/SettingsController.h"
#include "App/ShotActions.h"
#include "App/ViewState.h"
#include "App/WindowRouter.h"
#include "Capture/ShotStore.h"
#include "Uploads/Uploader.h"

ShotsHost::ShotsHost(Parts parts, QObject* parent) : QObject(parent), p_(parts)
{
    // Signal to signal: a step that sets off several of these sources emits changed() once for
    // each.
    connect(&p_.settings, &SettingsController::changed, this, &ShotsHost::changed);
    connect(&p_.registry, &ServerRegistry::serversChanged, this, &ShotsHost::changed);
    connect(&p_.registry, &ServerRegistry::statusChanged, this, &ShotsHost::changed);
    connect(&p_.shots, &ShotStore::shotsChanged, this, &ShotsHost::changed);
    connect(&p_.shots, &ShotStore::selectedChanged, this, &ShotsHost::changed);
}

ShotsHost::Snapshot ShotsHost::snapshot() const
{
    // Gathered afresh from three parts at each call, so an earlier snapshot does not follow later
    // changes.
    return {.shots = p_.shots.shots(),
            .selected = p_.shots.selectedName(),
            .servers = p_.registry.servers(),
            .status = p_.registry.status(),
            .settings = p_.settings.settings()};
}

void ShotsHost::showServersTab()
{
    p_.views.setPanelTab(PanelTab::servers);
}

void ShotsHost::select(const std::optional<QString>& name)
{
    p_.shots.select(name);
}

void ShotsHost::view(const QString& name)
{
    p_.router.hidePanel();
    p_.actions.open(name);
}

void ShotsHost::copyPath(const QString& text, const QString& label)
{
    p_.road.copyPath(text, label);
}

void ShotsHost::reupload(const QString& name)
{
    p_.uploader.fillMissing(name);
}

void ShotsHost::remove(const QString& name)
{
    p_.actions.remove(name);
}
