/*
 * Collects the facts for a feedback report by asking the objects behind p_ at each call, so
 * nothing is cached here. summaryLines() builds the readable lines by key and environmentSummary()
 * copies those same lines into JSON, so a line added to the first shows up in both. p_ holds
 * references, so the objects must outlive this one.
 */
#include "App/AppFeedbackFacts.h"

#include "App/SettingsController.h"
#include "Capture/ShotStore.h"
#include "Core/Clock.h"
#include "Paste/Accessibility.h"
#include "Platform/AppInfo.h"
#include "Platform/MachineInfoSource.h"
#include "Servers/ServerRegistry.h"
#include "WebService/MachineInfo.h"

AppFeedbackFacts::AppFeedbackFacts(Parts parts) : p_(parts) {}

QJsonObject AppFeedbackFacts::environmentSummary() const
{
    QJsonObject summary;
    const QMap<QString, QString> texts = summaryLines();
    for (auto it = texts.begin(); it != texts.end(); ++it)
        summary.insert(it.key(), it.value());
    return summary;
}

QMap<QString, QString> AppFeedbackFacts::summaryLines() const
{
    const MachineInfoSource& machine = p_.machine;
    int connected = 0;
    // The status is looked up by server id with value(), so a server without an entry is judged by
    // a default-made status and the map is left untouched.
    for (const Server& server : p_.registry.servers())
        connected += p_.registry.status().value(server.id).is<ServerRegistry::Status::Connected>() ? 1 : 0;
    QString paste;
    // There is no default branch: a new paste mode needs its own case, or the line ends after its
    // label.
    switch (p_.settings.settings().pasteMode) {
    case PasteMode::type: paste = QStringLiteral("模拟打字"); break;
    case PasteMode::clipboard: paste = QStringLiteral("剪贴板 + Ctrl+Shift+V"); break;
    case PasteMode::zeroPermission: paste = QStringLiteral("零权限"); break;
    }
    // The shift by 30 divides by 2^30 and drops the rest: 17000000000 bytes read as 15 GB. QMap
    // sorts by key, so readers meet "accessibility" first, not "app".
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
         p_.accessibility.trusted() ? QStringLiteral("辅助功能已开") : QStringLiteral("辅助功能未开")},
    };
}

int AppFeedbackFacts::serverCount() const
{
    return int(p_.registry.servers().size());
}

std::optional<Shot> AppFeedbackFacts::latestShot() const
{
    const QList<Shot>& shots = p_.shots.shots();
    // last() must not be called on an empty list, hence the test first. The caller gets a copy
    // that later changes to the store do not touch.
    return shots.isEmpty() ? std::nullopt : std::optional<Shot>(shots.last());
}
