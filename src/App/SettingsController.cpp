/*
 * Carries a settings change from the request through completion, storing and publishing to its
 * side effects. The keep-alive agent is the one effect answered through a callback, so its setting
 * is stored as on before the outcome is known and is taken back if the job fails. The login item
 * given up for the agent follows that answer: dropped once the agent is on, restored in the
 * settings when it is not.
 */
#include "App/SettingsController.h"

#include "App/LaunchManager.h"
#include "Core/HotkeySpec.h"
#include "Paste/HotkeyCenter.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Log.h"

#include <QPointer>

SettingsController::SettingsController(Store store, const Settings& defaults, LaunchManager& launch,
                                       HotkeyCenter& hotkeys, ServerRegistry& registry, QObject* parent)
    : QObject(parent), store_(std::move(store)), launch_(launch), hotkeys_(hotkeys), registry_(registry),
      settings_(Settings::load(store_, defaults))
{
    registry_.setDefaultRemoteDir(settings_.defaultRemoteDir);
}

void SettingsController::set(const Settings& value)
{
    // A copy, because commit() overwrites settings_ and the side effects are found by comparing
    // old with new.
    const Settings old = settings_;
    Settings next = value;
    bool loginGivenUp = false;
    if (launch_.applies() && next.keepAliveAgent != old.keepAliveAgent) {
        next.keepAliveStamp = next.keepAliveAgent ? launch_.installStamp() : QString();
        // The agent takes the login item's place.
        if (next.keepAliveAgent && next.launchAtLogin) {
            next.launchAtLogin = false;
            loginGivenUp = true;
        }
    }
    commit(next);
    // Passes the request, not `next`. With the login item on and the agent newly asked for, `next`
    // has launchAtLogin false but the request still has true, equal to the old value, so the login
    // item is left alone until the agent answers.
    applySideEffects(old, value, loginGivenUp);
}

void SettingsController::syncOnLaunch()
{
    Settings synced = settings_;
    launch_.syncOnLaunch(synced, store_);
    // Goes through set() only on a difference, so a start with nothing to bring in step writes
    // nothing from here.
    if (synced != settings_)
        set(synced);
}

void SettingsController::commit(const Settings& value)
{
    settings_ = value;
    registry_.setDefaultRemoteDir(settings_.defaultRemoteDir);
    Q_EMIT changed();
    // Writes settings_, not the argument: a slot of changed() may have set newer settings
    // meanwhile, and those must not be overwritten by the older value.
    store_.write(settings_, store_.layout().settingsFile());
}

void SettingsController::applySideEffects(const Settings& old, const Settings& asked, bool loginGivenUp)
{
    if (settings_.hotkeyPaste != old.hotkeyPaste || settings_.hotkeyPanel != old.hotkeyPanel) {
        // A change to either hotkey binds both again, since rebind() takes the whole settings.
        hotkeys_.rebind(settings_);
        const HotkeySpec paste = HotkeySpec::effectivePaste(settings_.hotkeyPaste);
        const HotkeySpec panel = HotkeySpec::effectivePanel(settings_.hotkeyPanel);
        Log::write(QStringLiteral("快捷键改为 粘贴 ") + paste.display + QStringLiteral(" / 面板 ") + panel.display);
    }
    if (!launch_.applies())
        return;
    // The login item as asked; one given up for the agent goes once the agent is on.
    if (asked.launchAtLogin != old.launchAtLogin) {
        if (const auto error = launch_.setLoginItem(asked.launchAtLogin))
            Log::write(QStringLiteral("自动启动项：") + *error);
    }
    if (settings_.keepAliveAgent != old.keepAliveAgent) {
        const bool on = settings_.keepAliveAgent;
        const QPointer<SettingsController> self(this);
        launch_.setKeepAlive(on, [self, on, loginGivenUp](std::optional<QString> error) {
            if (self)
                self->keepAliveAnswered(on, error, loginGivenUp);
        });
    }
}

void SettingsController::keepAliveAnswered(bool on, const std::optional<QString>& error, bool loginGivenUp)
{
    if (error)
        Log::write(QStringLiteral("崩溃重启：") + *error);
    // Switched again meanwhile: the later job answers for the setting.
    if (settings_.keepAliveAgent != on)
        return;
    if (on && error) {
        // Not on: the box goes back, and the login item stays as it was.
        keepAliveFailure_ = *error;
        Q_EMIT keepAliveFailureChanged();
        Settings undone = settings_;
        undone.keepAliveAgent = false;
        undone.keepAliveStamp.clear();
        if (loginGivenUp && !undone.launchAtLogin)
            undone.launchAtLogin = true;
        // commit(), not set(): set() would see the agent switched off and start another keep-alive
        // job.
        commit(undone);
        return;
    }
    // A failed switch-off also gets here: its error is only logged, and the setting stays off.
    if (keepAliveFailure_) {
        keepAliveFailure_.reset();
        Q_EMIT keepAliveFailureChanged();
    }
    // launchAtLogin is looked at again because the user may have turned it back on while the job
    // ran; then the login item stays.
    if (on && loginGivenUp && !settings_.launchAtLogin) {
        if (const auto failed = launch_.setLoginItem(false))
            Log::write(QStringLiteral("自动启动项：") + *failed);
    }
}
