#include "App/OnboardingHost.h"

#include "App/AppState.h"
#include "Capture/ShotStore.h"
#include "Platform/DesktopRoad.h"

#include <utility>

OnboardingHost::OnboardingHost(AppState& state, DesktopHotkeys& desktopHotkeys, DesktopRoad& road, QObject* parent)
    : QObject(parent), state_(state), desktopHotkeys_(desktopHotkeys), road_(road)
{
    connect(&desktopHotkeys_, &DesktopHotkeys::changed, this, &OnboardingHost::changed);
    connect(&road_, &DesktopRoad::changed, this, &OnboardingHost::changed);
    connect(&state_, &AppState::settingsChanged, this, &OnboardingHost::changed);
    connect(&state_, &AppState::accessibilityTrustedChanged, this, &OnboardingHost::changed);
    connect(&state_.registry(), &ServerRegistry::serversChanged, this, &OnboardingHost::changed);
    connect(&state_.registry(), &ServerRegistry::statusChanged, this, &OnboardingHost::changed);
    connect(&state_.shots(), &ShotStore::shotsChanged, this, &OnboardingHost::changed);
    connect(&state_.hotkeys(), &HotkeyCenter::registrationChanged, this, &OnboardingHost::changed);
}

OnboardingHost::Snapshot OnboardingHost::snapshot() const
{
    Snapshot s;
    s.settings = state_.settings();
    s.connected = state_.onboardingConnected();
    s.trusted = state_.accessibilityTrusted();
    s.accessibility = state_.onboardingAccessibility();
    const QList<Shot>& shots = state_.shots().shots();
    if (!shots.isEmpty())
        s.latest = shots.last();
    s.servers = state_.registry().servers();
    s.status = state_.registry().status();
    for (const HotkeyCenter::Key key : {HotkeyCenter::Key::paste, HotkeyCenter::Key::panel})
        if (const std::optional<HotkeyCenter::Failure> failure = state_.hotkeys().failure(key))
            s.hotkeyFailures.emplace(key, *failure);
    const DesktopRoad::State road = road_.state();
    s.frontWindowNote = road.frontWindowNotice;
    s.desktopConsent = road.desktopConsent;
    s.copyOnly = road.copyOnly;
    s.desktopHotkeys = desktopHotkeys_.status();
    return s;
}

const Clock& OnboardingHost::clock() const
{
    return state_.clock();
}

void OnboardingHost::useZeroPermission()
{
    Settings settings = state_.settings();
    settings.pasteMode = PasteMode::zeroPermission;
    state_.setSettings(settings);
}

void OnboardingHost::addDesktopKeybinding()
{
    desktopHotkeys_.addKeybinding(HotkeySpec::effectivePaste(state_.settings().hotkeyPaste));
}

void OnboardingHost::copyConfigLine(const QString& line)
{
    state_.copyPath(line, QStringLiteral("配置行"));
}

void OnboardingHost::markDone()
{
    Settings settings = state_.settings();
    settings.onboardingDone = true;
    state_.setSettings(settings);
}
