/*
 * Drives the periodic clean-up and the permission poll from two repeating timers. The timers are
 * wired in the constructor but stay idle until start().
 */
#include "App/Maintenance.h"

#include "App/SettingsController.h"
#include "Capture/ShotStore.h"
#include "Core/Clock.h"
#include "Paste/Accessibility.h"
#include "Servers/ServerRegistry.h"
#include "Uploads/Uploader.h"

#include <QTimer>

Maintenance::Maintenance(const Clock& clock, ShotStore& shots, Uploader& uploader, ServerRegistry& registry,
                         const SettingsController& settings, Accessibility& accessibility, QObject* parent)
    : QObject(parent), clock_(clock), shots_(shots), uploader_(uploader), registry_(registry), settings_(settings),
      accessibility_(accessibility), hourly_(new QTimer(this)), accessibilityPoll_(new QTimer(this))
{
    hourly_->setInterval(maintenanceMs);
    connect(hourly_, &QTimer::timeout, this, &Maintenance::hourly);
    accessibilityPoll_->setInterval(accessibilityPollMs);
    connect(accessibilityPoll_, &QTimer::timeout, &accessibility_, &Accessibility::poll);
}

void Maintenance::start()
{
    const Settings& s = settings_.settings();
    // Only the local shots are cleaned at once; the servers' turn comes with the first hourly
    // tick.
    shots_.purgeLocal(s.keepHours, s.maxDirBytes, clock_.moment());
    hourly_->start();
    accessibilityPoll_->start();
}

void Maintenance::hourly()
{
    // Read at each tick, so changed limits apply from the next clean-up without restarting the
    // timer.
    const Settings& s = settings_.settings();
    shots_.purgeLocal(s.keepHours, s.maxDirBytes, clock_.moment());
    // Takes the full server list, unlike the clean-up after a capture, which takes only the active
    // ones.
    uploader_.purgeRemote(registry_.servers(), s.keepHours, s.maxDirBytes);
}
