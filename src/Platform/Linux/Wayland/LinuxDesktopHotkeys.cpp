/*
 * Works out which route serves the paste hotkey and reports it as a Status put together on demand
 * from the portal's state and the stored keybinding result. Reading and writing GNOME's keybinding
 * runs on the waiting pool, and the outcome is queued back to this object, where the fields change
 * and changed() goes out. A portal that refuses or is destroyed moves the route to withoutPortal_,
 * which may in turn start the first read of the keybinding.
 */
#include "Platform/Linux/Wayland/LinuxDesktopHotkeys.h"

#include "Core/WaitPool.h"
#include "Platform/Linux/Wayland/GnomeKeybinding.h"
#include "Platform/Linux/Wayland/PortalGlobalHotkeys.h"
#include "Storage/Log.h"

#include <QMetaObject>
#include <QPointer>
#include <QThreadPool>

LinuxDesktopHotkeys::LinuxDesktopHotkeys(PortalGlobalHotkeys* portal, Route withoutPortal, CommandRunner& runner,
                                         QObject* parent)
    : DesktopHotkeys(parent), withoutPortal_(withoutPortal), runner_(runner)
{
    // follow() calls status() before it assigns withoutPortal_, so the initialiser list has to set
    // that field already.
    follow(portal, withoutPortal);
}

void LinuxDesktopHotkeys::follow(PortalGlobalHotkeys* portal, Route withoutPortal)
{
    const Status before = status();
    if (portal_ != portal) {
        // The old portal may live on; without this its signals would still reach portalMoved().
        if (portal_)
            disconnect(portal_, nullptr, this, nullptr);
        portal_ = portal;
        if (portal_) {
            connect(portal_, &PortalGlobalHotkeys::stateChanged, this, &LinuxDesktopHotkeys::portalMoved);
            connect(portal_, &QObject::destroyed, this, &LinuxDesktopHotkeys::portalMoved);
        }
    }
    withoutPortal_ = withoutPortal;
    if (route() == Route::gnomeKeybinding)
        readKeybinding();
    if (status() != before)
        Q_EMIT changed();
}

void LinuxDesktopHotkeys::portalMoved()
{
    // The portal may just have refused or gone, which can make the keybinding the route for the
    // first time.
    if (route() == Route::gnomeKeybinding)
        readKeybinding();
    Q_EMIT changed();
}

DesktopHotkeys::Route LinuxDesktopHotkeys::route() const
{
    // portal_ turns null by itself when the portal is destroyed. A portal still opening counts as
    // the route, and status() shows it as waiting.
    if (portal_ && portal_->state() != PortalGlobalHotkeys::State::refused)
        return Route::portal;
    return withoutPortal_;
}

DesktopHotkeys::Status LinuxDesktopHotkeys::status() const
{
    Status status;
    status.route = route();
    switch (status.route) {
    case Route::none:
        status.progress = Progress::done;
        break;
    case Route::portal:
        status.progress = portal_->state() == PortalGlobalHotkeys::State::open ? Progress::done : Progress::waiting;
        status.triggers = portal_->triggers();
        break;
    case Route::gnomeKeybinding:
        status.progress = keybinding_;
        status.binding = binding_;
        status.reason = reason_;
        break;
    case Route::swayConfig:
    case Route::nothing:
        status.progress = Progress::notYet;
        break;
    }
    return status;
}

// What is already in GNOME's settings from an earlier run, once.
void LinuxDesktopHotkeys::readKeybinding()
{
    if (readOnce_)
        return;
    // Set before the answer is in, so a failed read is not tried again.
    readOnce_ = true;
    QPointer<LinuxDesktopHotkeys> self(this);
    CommandRunner* runner = &runner_;
    // The task keeps a plain pointer to the runner, which therefore has to outlive it.
    WaitPool::instance()->start([self, runner] {
        const GnomeKeybinding::Outcome outcome = GnomeKeybinding(*runner).read();
        QMetaObject::invokeMethod(self, [self, outcome] {
            // An answer to a later write wins over this one.
            if (self.isNull() || self->keybinding_ != Progress::notYet || !outcome.ok || outcome.binding.isEmpty())
                return;
            self->keybinding_ = Progress::done;
            self->binding_ = outcome.binding;
            Q_EMIT self->changed();
        }, Qt::QueuedConnection);
    });
}

void LinuxDesktopHotkeys::addKeybinding(const HotkeySpec& paste)
{
    // One write at a time; after a success or a refusal another may be started.
    if (route() != Route::gnomeKeybinding || keybinding_ == Progress::waiting)
        return;
    keybinding_ = Progress::waiting;
    reason_.clear();
    Q_EMIT changed();
    QPointer<LinuxDesktopHotkeys> self(this);
    CommandRunner* runner = &runner_;
    WaitPool::instance()->start([self, runner, paste] {
        const GnomeKeybinding::Outcome outcome = GnomeKeybinding(*runner).write(paste);
        QMetaObject::invokeMethod(self, [self, outcome] {
            if (self.isNull())
                return;
            if (outcome.ok) {
                Log::write(QStringLiteral("GNOME 自定义快捷键已添加：%1").arg(outcome.binding));
                self->keybinding_ = Progress::done;
                self->binding_ = outcome.binding;
            } else {
                Log::write(QStringLiteral("GNOME 自定义快捷键没有添加：%1").arg(outcome.reason));
                // binding_ keeps what an earlier read or write found.
                self->keybinding_ = Progress::refused;
                self->reason_ = outcome.reason;
            }
            Q_EMIT self->changed();
        }, Qt::QueuedConnection);
    });
}
