/*
 * Answers the server views by passing each request on to the application object in p_ that is in
 * charge of it, so the views need to know just the ServerViewsHost interface. News travels the
 * other way: the constructor ties signals of the settings, the accessibility and the view state to
 * the host's own signals. The referenced objects must outlive the host; the layout, the local
 * system and the session reader are held by value.
 */
#include "App/AppServerViewsHost.h"

#include "App/CaptureRoad.h"
#include "App/SettingsController.h"
#include "App/ViewState.h"
#include "App/WindowRouter.h"
#include "Paste/Accessibility.h"
#include "Transfer/SSHKey.h"
#include "Uploads/Uploader.h"

// The base class is initialised before p_, so it reads its three references from parts before the
// move empties the rest.
AppServerViewsHost::AppServerViewsHost(Parts parts, QObject* parent)
    : ServerViewsHost(parts.registry, parts.shots, parts.clock, parent), p_(std::move(parts))
{
    connect(&p_.settings, &SettingsController::changed, this, &ServerViewsHost::settingsChanged);
    connect(&p_.accessibility, &Accessibility::trustedChanged, this, &ServerViewsHost::accessibilityTrustedChanged);
    connect(&p_.views, &ViewState::pendingRemovalChanged, this, &ServerViewsHost::pendingRemovalChanged);
}

Settings AppServerViewsHost::settings() const
{
    return p_.settings.settings();
}

void AppServerViewsHost::setSettings(const Settings& settings)
{
    p_.settings.set(settings);
}

bool AppServerViewsHost::accessibilityTrusted() const
{
    return p_.accessibility.trusted();
}

AccessibilityProbe::Lack AppServerViewsHost::requestAccessibility()
{
    // X lets every client type that reaches a display with XTEST: nothing to grant, so look
    // again and tell what this desktop lacks.
    p_.accessibility.poll();
    return p_.accessibility.lack();
}

void AppServerViewsHost::resetAccessibility()
{
    p_.accessibility.reset();
}

std::optional<ServerViewsHost::ParkedRemoval> AppServerViewsHost::pendingRemoval() const
{
    return p_.views.pendingRemoval();
}

void AppServerViewsHost::setPendingRemoval(std::optional<ParkedRemoval> removal)
{
    p_.views.setPendingRemoval(std::move(removal));
}

void AppServerViewsHost::fillServer(const Server& server)
{
    p_.uploader.fillServer(server);
}

void AppServerViewsHost::showToast(const QString& line)
{
    Q_EMIT toast(line, ToastKind::standing);
}

void AppServerViewsHost::copyText(const QString& text, const QString& name)
{
    p_.road.copyPath(text, name);
}

std::optional<QString> AppServerViewsHost::programPublicLine() const
{
    // The line is asked for anew on each call and nothing is remembered here; an empty optional
    // goes to the caller as it is.
    return SSHKey::publicLine(p_.layout.programKey());
}

QString AppServerViewsHost::hostName() const
{
    return p_.local.hostName();
}

DataLayout AppServerViewsHost::dataLayout() const
{
    return p_.layout;
}

std::function<QList<SSHSession>()> AppServerViewsHost::sessionReader() const
{
    // Hands over the function, not a list, so the caller decides when the sessions are read.
    // Calling an empty std::function throws, so a holder has to test it first.
    return p_.sessions;
}

void AppServerViewsHost::openOnboarding()
{
    p_.router.openOnboarding();
}
