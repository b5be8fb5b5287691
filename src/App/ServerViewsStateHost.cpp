/*
 * Ties the server views to AppState: the base class gets the registry, the shots and the clock
 * from it, and the overrides here read and change the rest through it. This host stores no value
 * of its own. A setter changes AppState, whose change signals come back through the relays made in
 * the constructor, so the views hear of a change whoever made it.
 */
#include "App/ServerViewsStateHost.h"

#include "App/AppState.h"
#include "Core/ToastKind.h"
#include "Paste/Accessibility.h"
#include "Transfer/SSHKey.h"
#include "Uploads/Uploader.h"

// The base is built first, from references into `state`, so `state` must outlive this host.
ServerViewsStateHost::ServerViewsStateHost(AppState& state, QObject* parent)
    : ServerViewsHost(state.registry(), state.shots(), state.clock(), parent), state_(state)
{
    connect(&state_, &AppState::settingsChanged, this, &ServerViewsHost::settingsChanged);
    connect(&state_, &AppState::accessibilityTrustedChanged, this, &ServerViewsHost::accessibilityTrustedChanged);
    connect(&state_, &AppState::pendingRemovalChanged, this, &ServerViewsHost::pendingRemovalChanged);
}

Settings ServerViewsStateHost::settings() const
{
    return state_.settings();
}

void ServerViewsStateHost::setSettings(const Settings& settings)
{
    state_.setSettings(settings);
}

bool ServerViewsStateHost::accessibilityTrusted() const
{
    return state_.accessibilityTrusted();
}

AccessibilityProbe::Lack ServerViewsStateHost::requestAccessibility()
{
    // X lets every client type that reaches a display with XTEST: nothing to grant, so look
    // again and tell what this desktop lacks.
    state_.pollAccessibility();
    return state_.accessibility().lack();
}

void ServerViewsStateHost::resetAccessibility()
{
    state_.accessibility().reset();
}

std::optional<ServerViewsHost::ParkedRemoval> ServerViewsStateHost::pendingRemoval() const
{
    return state_.pendingRemoval();
}

void ServerViewsStateHost::setPendingRemoval(std::optional<ParkedRemoval> removal)
{
    // AppState holds the parked removal, so it does not go away with this host.
    state_.setPendingRemoval(std::move(removal));
}

void ServerViewsStateHost::fillServer(const Server& server)
{
    state_.uploader().fillServer(server);
}

void ServerViewsStateHost::showToast(const QString& line)
{
    // Qt signals are public members, so AppState's toast can be emitted from here; its listeners
    // do the showing.
    Q_EMIT state_.toast(line, ToastKind::standing);
}

void ServerViewsStateHost::copyText(const QString& text, const QString& name)
{
    state_.copyPath(text, name);
}

std::optional<QString> ServerViewsStateHost::programPublicLine() const
{
    // Looked up at each call, not kept from the start, so a key created later can still be found.
    return SSHKey::publicLine(state_.store().layout().programKey());
}

QString ServerViewsStateHost::hostName() const
{
    return state_.localSystem().hostName();
}

DataLayout ServerViewsStateHost::dataLayout() const
{
    return state_.store().layout();
}

std::function<QList<SSHSession>()> ServerViewsStateHost::sessionReader() const
{
    return state_.sessionReader();
}

void ServerViewsStateHost::openOnboarding()
{
    state_.openOnboarding();
}
