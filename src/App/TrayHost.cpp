/*
 * Relays the tray menu's actions to the store, the shot actions, the updater and the router, and
 * reads the store again for each snapshot. Only the two store signals connected here lead to
 * changed().
 */
#include "App/TrayHost.h"

#include "App/ShotActions.h"
#include "App/WindowRouter.h"
#include "Capture/ShotStore.h"
#include "Updates/Updater.h"

TrayHost::TrayHost(Parts parts, QObject* parent) : QObject(parent), p_(parts)
{
    connect(&p_.shots, &ShotStore::shotsChanged, this, &TrayHost::changed);
    connect(&p_.shots, &ShotStore::pausedChanged, this, &TrayHost::changed);
}

TrayHost::Snapshot TrayHost::snapshot() const
{
    return {.paused = p_.shots.paused(), .uploaded = p_.shots.doneAnyCount()};
}

void TrayHost::togglePause()
{
    // Flips the store's present state, not one from an earlier snapshot; changed() is left to
    // pausedChanged.
    p_.shots.setPaused(!p_.shots.paused());
}

void TrayHost::openShotsFolder()
{
    p_.actions.openShotsFolder();
}

void TrayHost::clearAll()
{
    p_.actions.clearAll();
}

void TrayHost::openSettings()
{
    p_.router.openSettings();
}

void TrayHost::showFeedbackWindow()
{
    p_.router.showFeedbackWindow();
}

void TrayHost::checkUpdates()
{
    p_.updater.check(true);
}
