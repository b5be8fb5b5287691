/*
 * Passes what the server views ask for on to the application state, so that the views need only
 * the host interface. Each request becomes a call on the state or on an object reached through it,
 * and three of the state's change signals are sent on as the host's own. The one object made here
 * is the AddServerBox, built on the state's registry.
 */
#include "UI/Common/AppViewsHost.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"
#include "Core/ToastKind.h"
#include "Paste/Accessibility.h"
#include "Servers/AddServerBox.h"
#include "Transfer/SSHKey.h"
#include "UI/Servers/ServersTabModel.h"
#include "Uploads/Uploader.h"

AppViewsHost::AppViewsHost(AppState& state, QObject* parent)
    : ServerViewsHost(parent), state_(state), box_(std::make_unique<AddServerBox>(state.registry()))
{
    // Signal is joined to signal, so a view connected to the host alone still hears what the state
    // emits.
    connect(&state_, &AppState::settingsChanged, this, &ServerViewsHost::settingsChanged);
    connect(&state_, &AppState::accessibilityTrustedChanged, this, &ServerViewsHost::accessibilityTrustedChanged);
    connect(&state_, &AppState::pendingRemovalChanged, this, &ServerViewsHost::pendingRemovalChanged);
}

// Defined here, where AddServerBox is a complete type, because the unique_ptr member must be able
// to delete it.
AppViewsHost::~AppViewsHost() = default;

ServerRegistry& AppViewsHost::registry()
{
    return state_.registry();
}

ShotStore& AppViewsHost::shots()
{
    return state_.shots();
}

Settings AppViewsHost::settings() const
{
    return state_.settings();
}

void AppViewsHost::setSettings(const Settings& settings)
{
    state_.setSettings(settings);
}

bool AppViewsHost::accessibilityTrusted() const
{
    return state_.accessibilityTrusted();
}

void AppViewsHost::requestAccessibility()
{
    // X lets every client type that reaches a display with XTEST: nothing to grant, so look
    // again and say what this desktop lacks.
    state_.pollAccessibility();
    // The lack is read after the poll, so the toast goes by the fresh look and not by an earlier
    // one.
    showToast(ServersTabModel::accessibilityNeed(state_.accessibility().lack()));
}

void AppViewsHost::resetAccessibility()
{
    state_.accessibility().reset();
}

std::optional<ServerViewsHost::ParkedRemoval> AppViewsHost::pendingRemoval() const
{
    return state_.pendingRemoval();
}

void AppViewsHost::setPendingRemoval(std::optional<ParkedRemoval> removal)
{
    state_.setPendingRemoval(std::move(removal));
}

void AppViewsHost::fillServer(const Server& server)
{
    state_.uploader().fillServer(server);
}

void AppViewsHost::showToast(const QString& line)
{
    Q_EMIT state_.toast(line, ToastKind::standing);
}

void AppViewsHost::copyText(const QString& text, const QString& name)
{
    state_.copyPath(text, name);
}

std::optional<QString> AppViewsHost::programPublicLine() const
{
    // The key's place is taken from the store's layout at each call, and an empty result goes to
    // the caller as it is.
    return SSHKey::publicLine(state_.store().layout().programKey());
}

QString AppViewsHost::machineName() const
{
    return state_.localSystem().hostName();
}

DataLayout AppViewsHost::dataLayout() const
{
    return state_.store().layout();
}

std::function<QList<SSHSession>()> AppViewsHost::sessionReader() const
{
    return state_.sessionReader();
}

void AppViewsHost::openOnboarding()
{
    state_.openOnboarding();
}
