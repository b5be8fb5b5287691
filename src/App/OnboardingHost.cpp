/*
 * Gathers the state of several parts of the program into one snapshot for the onboarding window
 * and passes the window's actions back to them. Signals from those parts are all forwarded as the
 * single changed(), which carries no data, so a listener calls snapshot() again to get the new
 * state. Settings are changed through the settings controller, whose own changed signal comes back
 * the same way.
 */
#include "App/OnboardingHost.h"

#include "App/CaptureRoad.h"
#include "App/SettingsController.h"
#include "Capture/ShotStore.h"
#include "Paste/Accessibility.h"
#include "Platform/DesktopRoad.h"

#include <utility>

OnboardingHost::OnboardingHost(Parts parts, QObject* parent) : QObject(parent), p_(parts)
{
    connect(&p_.desktopHotkeys, &DesktopHotkeys::changed, this, &OnboardingHost::changed);
    connect(&p_.desktopRoad, &DesktopRoad::changed, this, &OnboardingHost::changed);
    connect(&p_.settings, &SettingsController::changed, this, &OnboardingHost::changed);
    connect(&p_.accessibility, &Accessibility::trustedChanged, this, &OnboardingHost::changed);
    connect(&p_.registry, &ServerRegistry::serversChanged, this, &OnboardingHost::changed);
    connect(&p_.registry, &ServerRegistry::statusChanged, this, &OnboardingHost::changed);
    connect(&p_.shots, &ShotStore::shotsChanged, this, &OnboardingHost::changed);
    connect(&p_.hotkeys, &HotkeyCenter::registrationChanged, this, &OnboardingHost::changed);
}

OnboardingHost::Snapshot OnboardingHost::snapshot() const
{
    Snapshot s;
    s.settings = p_.settings.settings();
    // Goes by the listed servers, so a status whose server is no longer listed does not count. A
    // server without a status entry counts as not connected, and the first connected one ends the
    // search.
    for (const Server& server : p_.registry.servers()) {
        const auto it = p_.registry.status().constFind(server.id);
        if (it != p_.registry.status().constEnd() && it->is<ServerRegistry::Status::Connected>()) {
            s.connected = true;
            break;
        }
    }
    s.trusted = p_.accessibility.trusted();
    s.accessibility = s.trusted || s.settings.pasteMode == PasteMode::zeroPermission;
    const QList<Shot>& shots = p_.shots.shots();
    // last() needs a non-empty list; without shots, latest stays empty.
    if (!shots.isEmpty())
        s.latest = shots.last();
    s.servers = p_.registry.servers();
    s.status = p_.registry.status();
    // Only keys with a failure get an entry, so an empty map means neither hotkey was refused.
    for (const HotkeyCenter::Key key : {HotkeyCenter::Key::paste, HotkeyCenter::Key::panel})
        if (const std::optional<HotkeyCenter::Failure> failure = p_.hotkeys.failure(key))
            s.hotkeyFailures.emplace(key, *failure);
    const DesktopRoad::State road = p_.desktopRoad.state();
    s.frontWindowNote = road.frontWindowNotice;
    s.desktopConsent = road.desktopConsent;
    s.copyOnly = road.copyOnly;
    s.desktopHotkeys = p_.desktopHotkeys.status();
    return s;
}

void OnboardingHost::useZeroPermission()
{
    // set() takes the whole settings, so a copy of the current ones is changed in one field and
    // the rest keep their values.
    Settings settings = p_.settings.settings();
    settings.pasteMode = PasteMode::zeroPermission;
    p_.settings.set(settings);
}

void OnboardingHost::addDesktopKeybinding()
{
    p_.desktopHotkeys.addKeybinding(HotkeySpec::effectivePaste(p_.settings.settings().hotkeyPaste));
}

void OnboardingHost::copyConfigLine(const QString& line)
{
    p_.road.copyPath(line, QStringLiteral("配置行"));
}

void OnboardingHost::markDone()
{
    Settings settings = p_.settings.settings();
    settings.onboardingDone = true;
    p_.settings.set(settings);
}
