/*
 * Gathers what the settings window shows from several objects into one snapshot, and hands the
 * window's actions to the object that does each. Six change signals are merged into one changed()
 * without saying what changed, so a listener takes a whole new snapshot. Actions return no
 * outcome; where one alters something shown, the news comes back by that same signal.
 */
#include "App/SettingsHost.h"

#include "App/CaptureRoad.h"
#include "App/SettingsController.h"
#include "App/WindowRouter.h"
#include "Platform/DesktopRoad.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Paths.h"
#include "Updates/Updater.h"

SettingsHost::SettingsHost(Parts parts, QObject* parent) : QObject(parent), p_(std::move(parts))
{
    connect(&p_.desktopHotkeys, &DesktopHotkeys::changed, this, &SettingsHost::changed);
    connect(&p_.desktopRoad, &DesktopRoad::changed, this, &SettingsHost::changed);
    connect(&p_.settings, &SettingsController::changed, this, &SettingsHost::changed);
    connect(&p_.settings, &SettingsController::keepAliveFailureChanged, this, &SettingsHost::changed);
    connect(&p_.registry, &ServerRegistry::serversChanged, this, &SettingsHost::changed);
    connect(&p_.hotkeys, &HotkeyCenter::registrationChanged, this, &SettingsHost::changed);
}

SettingsHost::Snapshot SettingsHost::snapshot() const
{
    // Holds only the keys with a failure: if just the paste key was refused, the map has one
    // entry, and it is empty when both are bound.
    std::map<HotkeyCenter::Key, HotkeyCenter::Failure> failures;
    for (const HotkeyCenter::Key key : {HotkeyCenter::Key::paste, HotkeyCenter::Key::panel})
        if (const std::optional<HotkeyCenter::Failure> failure = p_.hotkeys.failure(key))
            failures.emplace(key, *failure);
    // Taken once, so the three fields filled from it below describe the same moment.
    const DesktopRoad::State road = p_.desktopRoad.state();
    return {.settings = p_.settings.settings(),
            .keepAliveFailure = p_.settings.keepAliveFailure(),
            .servers = p_.registry.servers(),
            .hotkeyFailures = std::move(failures),
            .version = p_.version,
            .build = p_.build,
            .dataFolder = p_.layout.directory(),
            .frontWindowNote = road.frontWindowNotice,
            .desktopHotkeys = p_.desktopHotkeys.status(),
            .desktopConsent = road.desktopConsent,
            .copyOnly = road.copyOnly};
}

quint32 SettingsHost::unshiftedKeysym(quint32 scanCode, quint32 keysym) const
{
    // The function must be set in Parts: calling an empty std::function throws.
    return p_.unshiftedKeysym(scanCode, keysym);
}

void SettingsHost::setSettings(const Settings& value)
{
    p_.settings.set(value);
}

void SettingsHost::releaseHotkeys()
{
    // Leaves both hotkeys dead until bindHotkeys() is called, so every end of a recording, a
    // cancelled one too, needs that call.
    p_.hotkeys.uninstallAll();
}

void SettingsHost::bindHotkeys()
{
    p_.hotkeys.rebind(p_.settings.settings());
}

void SettingsHost::addDesktopKeybinding()
{
    // Uses the effective hotkey, the same form SettingsController logs, not the raw stored one.
    p_.desktopHotkeys.addKeybinding(HotkeySpec::effectivePaste(p_.settings.settings().hotkeyPaste));
}

void SettingsHost::copyConfigLine(const QString& line)
{
    p_.road.copyPath(line, QStringLiteral("配置行"));
}

void SettingsHost::openOnboarding()
{
    p_.router.openOnboarding();
}

void SettingsHost::checkUpdates()
{
    p_.updater.check(true);
}

void SettingsHost::showFeedbackWindow()
{
    p_.router.showFeedbackWindow();
}

void SettingsHost::openDataFolder()
{
    openFolder(p_.layout.directory());
}

void SettingsHost::openLogsFolder()
{
    openFolder(p_.layout.logsFolder());
}

void SettingsHost::openFolder(const QString& folder)
{
    Paths::ensure(folder);
    // fromLocalFile keeps characters such as # or ? as part of the path; parsed as a URL string,
    // they would cut it short.
    p_.openUrl(QUrl::fromLocalFile(folder));
}
