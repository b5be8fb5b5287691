#include "App/SettingsHost.h"

#include "App/AppState.h"
#include "Platform/DesktopRoad.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"

SettingsHost::SettingsHost(AppState& state, DesktopHotkeys& desktopHotkeys, DesktopRoad& road, Facts facts, QObject* parent)
    : QObject(parent), state_(state), desktopHotkeys_(desktopHotkeys), road_(road), facts_(std::move(facts))
{
    connect(&desktopHotkeys_, &DesktopHotkeys::changed, this, &SettingsHost::changed);
    connect(&road_, &DesktopRoad::changed, this, &SettingsHost::changed);
    connect(&state_, &AppState::settingsChanged, this, &SettingsHost::changed);
    connect(&state_, &AppState::keepAliveFailureChanged, this, &SettingsHost::changed);
    connect(&state_.registry(), &ServerRegistry::serversChanged, this, &SettingsHost::changed);
    connect(&state_.hotkeys(), &HotkeyCenter::registrationChanged, this, &SettingsHost::changed);
}

SettingsHost::Snapshot SettingsHost::snapshot() const
{
    std::map<HotkeyCenter::Key, HotkeyCenter::Failure> failures;
    for (const HotkeyCenter::Key key : {HotkeyCenter::Key::paste, HotkeyCenter::Key::panel})
        if (const std::optional<HotkeyCenter::Failure> failure = state_.hotkeys().failure(key))
            failures.emplace(key, *failure);
    const DesktopRoad::State road = road_.state();
    return {state_.settings(),
            state_.keepAliveFailure(),
            state_.registry().servers(),
            std::move(failures),
            facts_.version,
            facts_.build,
            facts_.layout.directory(),
            road.frontWindowNotice,
            desktopHotkeys_.status(),
            road.desktopConsent,
            road.copyOnly};
}

quint32 SettingsHost::unshiftedKeysym(quint32 scanCode, quint32 keysym) const
{
    return facts_.unshiftedKeysym(scanCode, keysym);
}

void SettingsHost::setSettings(const Settings& value)
{
    state_.setSettings(value);
}

void SettingsHost::releaseHotkeys()
{
    state_.hotkeys().uninstallAll();
}

void SettingsHost::bindHotkeys()
{
    state_.hotkeys().rebind(state_.settings());
}

void SettingsHost::addDesktopKeybinding()
{
    desktopHotkeys_.addKeybinding(HotkeySpec::effectivePaste(state_.settings().hotkeyPaste));
}

void SettingsHost::copyConfigLine(const QString& line)
{
    state_.copyPath(line, QStringLiteral("配置行"));
}

void SettingsHost::openOnboarding()
{
    state_.openOnboarding();
}

void SettingsHost::checkUpdates()
{
    state_.checkUpdates();
}

void SettingsHost::showFeedbackWindow()
{
    state_.showFeedbackWindow();
}

void SettingsHost::openDataFolder()
{
    openFolder(facts_.layout.directory());
}

void SettingsHost::openLogsFolder()
{
    openFolder(facts_.layout.logsFolder());
}

void SettingsHost::openFolder(const QString& folder)
{
    Paths::ensure(folder);
    facts_.openUrl(QUrl::fromLocalFile(folder));
}
