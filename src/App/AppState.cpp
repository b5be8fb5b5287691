#include "App/AppState.h"

#include "App/CaptureRoad.h"
#include "App/SettingsController.h"
#include "App/ViewState.h"
#include "App/WindowRouter.h"
#include "Capture/ShotStore.h"
#include "Core/Clock.h"
#include "Paste/Accessibility.h"
#include "Platform/AppInfo.h"
#include "Platform/MachineInfoSource.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Updates/Updater.h"
#include "Uploads/Uploader.h"
#include "WebService/MachineInfo.h"

#include <QDesktopServices>
#include <QUrl>

AppState::AppState(Parts parts, QObject* parent) : QObject(parent), p_(std::move(parts))
{
    connect(&p_.settings, &SettingsController::changed, this, &AppState::settingsChanged);
    connect(&p_.settings, &SettingsController::changed, this, &AppState::changed);
    connect(&p_.settings, &SettingsController::keepAliveFailureChanged, this, &AppState::keepAliveFailureChanged);
    connect(&p_.accessibility, &Accessibility::trustedChanged, this, &AppState::accessibilityTrustedChanged);
    connect(&p_.accessibility, &Accessibility::trustedChanged, this, &AppState::changed);
    connect(&p_.views, &ViewState::panelTabChanged, this, &AppState::panelTabChanged);
    connect(&p_.views, &ViewState::panelTabChanged, this, &AppState::changed);
    connect(&p_.views, &ViewState::pendingRemovalChanged, this, &AppState::pendingRemovalChanged);
    connect(&p_.views, &ViewState::pendingRemovalChanged, this, &AppState::changed);
    // A view that watches only this object learns of servers, shots and updates too.
    connect(&p_.registry, &ServerRegistry::serversChanged, this, &AppState::changed);
    connect(&p_.registry, &ServerRegistry::statusChanged, this, &AppState::changed);
    connect(&p_.shots, &ShotStore::shotsChanged, this, &AppState::changed);
    connect(&p_.shots, &ShotStore::selectedChanged, this, &AppState::changed);
    connect(&p_.shots, &ShotStore::pausedChanged, this, &AppState::changed);
    connect(&p_.updater, &Updater::phaseChanged, this, &AppState::changed);
    connect(&p_.updater, &Updater::showPromptChanged, this, &AppState::changed);
    connect(&p_.updater, &Updater::manualResultChanged, this, &AppState::changed);
}

const Settings& AppState::settings() const
{
    return p_.settings.settings();
}

void AppState::setSettings(const Settings& value)
{
    p_.settings.set(value);
}

std::optional<QString> AppState::keepAliveFailure() const
{
    return p_.settings.keepAliveFailure();
}

bool AppState::accessibilityTrusted() const
{
    return p_.accessibility.trusted();
}

void AppState::pollAccessibility()
{
    p_.accessibility.poll();
}

PanelTab AppState::panelTab() const
{
    return p_.views.panelTab();
}

void AppState::setPanelTab(PanelTab tab)
{
    p_.views.setPanelTab(tab);
}

const std::optional<ViewState::PendingRemoval>& AppState::pendingRemoval() const
{
    return p_.views.pendingRemoval();
}

void AppState::setPendingRemoval(std::optional<ViewState::PendingRemoval> removal)
{
    p_.views.setPendingRemoval(std::move(removal));
}

void AppState::hidePanel()
{
    p_.router.hidePanel();
}

void AppState::showFeedbackWindow()
{
    p_.router.showFeedbackWindow();
}

void AppState::openSettings()
{
    p_.router.openSettings();
}

void AppState::openOnboarding()
{
    p_.router.openOnboarding();
}

void AppState::openShotsFolder() const
{
    const QString folder = p_.store.layout().shotsFolder();
    Paths::ensure(folder);
    QDesktopServices::openUrl(QUrl::fromLocalFile(folder));
}

void AppState::clearAll()
{
    QStringList names;
    for (const Shot& shot : p_.shots.shots())
        names.append(shot.name);
    p_.shots.removeAll();
    for (const QString& name : std::as_const(names))
        p_.uploader.removeRemote(name, p_.registry.servers());
    Log::write(QStringLiteral("已清空 %1 张（编号不重置）").arg(names.size()));
}

void AppState::copyPath(const QString& text, const QString& label)
{
    p_.road.copyPath(text, label);
}

void AppState::copyShotPath(const QString& name)
{
    if (const std::optional<Shot> shot = p_.shots.shotNamed(name))
        copyPath(shot->localPath, QStringLiteral("截图%1").arg(shot->n));
}

void AppState::deleteShot(const QString& name)
{
    if (!p_.shots.shotNamed(name))
        return;
    p_.shots.remove(name);
    p_.uploader.removeRemote(name, p_.registry.servers());
}

void AppState::reupload(const QString& name)
{
    p_.uploader.fillMissing(name);
}

void AppState::selectShot(const std::optional<QString>& name)
{
    p_.shots.select(name);
}

void AppState::checkUpdates()
{
    p_.updater.check(true);
}

QMap<QString, QString> AppState::environmentSummary() const
{
    const MachineInfoSource& machine = p_.machine;
    int connected = 0;
    for (const Server& server : p_.registry.servers())
        connected += p_.registry.status().value(server.id).is<ServerRegistry::Status::Connected>() ? 1 : 0;
    QString paste;
    switch (settings().pasteMode) {
    case PasteMode::type: paste = QStringLiteral("模拟打字"); break;
    case PasteMode::clipboard: paste = QStringLiteral("剪贴板 + Ctrl+Shift+V"); break;
    case PasteMode::zeroPermission: paste = QStringLiteral("零权限"); break;
    }
    return {
        {QStringLiteral("app"), AppInfo::version() + QStringLiteral(" (") + AppInfo::build() + QLatin1Char(')')},
        {QStringLiteral("os"), MachineInfo::system(machine)},
        {QStringLiteral("model"), MachineInfo::model(machine)},
        {QStringLiteral("memory"), QString::number(MachineInfo::memoryBytes(machine) >> 30) + QStringLiteral(" GB")},
        {QStringLiteral("servers"), QStringLiteral("%1 台服务器（%2 台已连）· 今天 %3 张")
                                        .arg(p_.registry.servers().size())
                                        .arg(connected)
                                        .arg(p_.shots.todayCount(p_.clock.now()))},
        {QStringLiteral("paste"), QStringLiteral("粘贴方式：") + paste},
        {QStringLiteral("accessibility"),
         accessibilityTrusted() ? QStringLiteral("辅助功能已开") : QStringLiteral("辅助功能未开")},
    };
}

PanelTab AppState::preferredTab() const
{
    return settings().onboardingDone && !p_.registry.servers().isEmpty() ? PanelTab::shots : PanelTab::servers;
}

bool AppState::onboardingConnected() const
{
    for (const Server& server : p_.registry.servers()) {
        const auto it = p_.registry.status().constFind(server.id);
        if (it != p_.registry.status().constEnd() && it->is<ServerRegistry::Status::Connected>())
            return true;
    }
    return false;
}

bool AppState::onboardingAccessibility() const
{
    return accessibilityTrusted() || settings().pasteMode == PasteMode::zeroPermission;
}
