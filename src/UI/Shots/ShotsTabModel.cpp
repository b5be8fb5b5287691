/*
 * Works out the texts, marks and choices that the shots page shows, as functions that keep no
 * state. card() gathers most of them into one value: the path comes from the chosen server, the
 * upload marks from the shot's own records, and the badge from the selection and the latest name.
 * The shot list is expected oldest first, which latestName() and displayOrder() both rely on.
 */
#include "UI/Shots/ShotsTabModel.h"

#include "Core/HotkeySpec.h"
#include "Storage/Json.h"
#include "Transfer/ReceiverClient.h"
#include "Core/TimeOfDay.h"

#include <algorithm>

namespace ShotsTabModel {

// A server counts only if it is enabled, has its key installed and has a working status; one with
// no status entry is left out.
int connectedCount(const QList<Server>& servers, const QHash<QUuid, Status>& status)
{
    int count = 0;
    for (const Server& server : servers) {
        const auto it = status.constFind(server.id);
        if (server.enabled && server.setup.keyInstalled && it != status.cend() && it->isWorking())
            ++count;
    }
    return count;
}

EmptyState emptyState(int connected, const Settings& settings)
{
    EmptyState state;
    state.title = QStringLiteral("还没有截图");
    state.hint = QStringLiteral("截图 → Ctrl+C 后会自动出现在这里，右上角也会闪一下");
    if (connected > 0)
        state.connectedLine = QStringLiteral("已连着 %1 台服务器，截完到终端里按 %2 粘路径")
                                  .arg(QString::number(connected),
                                       HotkeySpec::effectivePaste(settings.hotkeyPaste).linuxText());
    return state;
}

// The stored default wins wherever it stands, but only if it is enabled and has its key. With A
// disabled and B and C usable, default C gives C, while default A or no default gives B, the first
// usable one. With none usable the result is empty.
std::optional<Server> chosenServer(const QList<Server>& servers, const Settings& settings)
{
    std::optional<Server> first;
    for (const Server& server : servers) {
        if (!server.enabled || !server.setup.keyInstalled)
            continue;
        if (settings.defaultServerID && server.id == *settings.defaultServerID)
            return server;
        if (!first)
            first = server;
    }
    return first;
}

// Falls back to the local path in two cases: no server is usable, or no remote path can be formed
// for the chosen one.
QString displayPath(const Shot& shot, const QList<Server>& servers, const Settings& settings)
{
    const std::optional<Server> server = chosenServer(servers, settings);
    if (!server)
        return shot.localPath;
    return ReceiverClient::remotePath(*server, shot.name).value_or(shot.localPath);
}

// Servers without an installed key are left out, but disabled ones stay. Uploads are keyed by the
// text form of the server's id, so the lookup must use the same Json::uuidText().
QList<ServerEntry> serverEntries(const Shot& shot, const QList<Server>& servers)
{
    QList<ServerEntry> entries;
    for (const Server& server : servers) {
        if (!server.setup.keyInstalled)
            continue;
        ServerEntry entry;
        entry.toolTip = server.name;
        QString symbol;
        const auto it = shot.uploads.constFind(Json::uuidText(server.id));
        if (it == shot.uploads.cend()) {
            // With no upload record the mark tells only whether the server is on; a skipped upload
            // below gets the same mark as a disabled server.
            symbol = server.enabled ? QStringLiteral("－") : QStringLiteral("关");
        } else {
            switch (it->state) {
            case Upload::State::pending:
            case Upload::State::uploading:
                symbol = QStringLiteral("⏳");
                entry.tone = Tone::orange;
                break;
            case Upload::State::done:
                symbol = QStringLiteral("✅");
                entry.tone = Tone::green;
                break;
            case Upload::State::failed:
                symbol = QStringLiteral("❌");
                entry.tone = Tone::red;
                break;
            case Upload::State::skipped: symbol = QStringLiteral("关"); break;
            }
            // Whatever the state, a recorded error replaces the server's name in the tooltip; the
            // name is still in the entry's text.
            if (it->error)
                entry.toolTip = *it->error;
        }
        entry.text = server.name + QLatin1Char(' ') + symbol;
        entries.append(entry);
    }
    return entries;
}

bool isSelected(const Shot& shot, const std::optional<QString>& selectedName)
{
    return selectedName && *selectedName == shot.name;
}

// Choosing the selected shot again clears the selection; any other name replaces it, so at most
// one shot is selected.
std::optional<QString> toggled(const std::optional<QString>& selectedName, const QString& name)
{
    if (selectedName && *selectedName == name)
        return std::nullopt;
    return name;
}

std::optional<QString> latestName(const QList<Shot>& shots)
{
    if (shots.isEmpty())
        return std::nullopt;
    return shots.last().name;
}

// Selection outranks being the latest, so a shot that is both shows the selected badge.
Badge badge(bool selected, bool latest)
{
    if (selected)
        return Badge::selected;
    return latest ? Badge::latest : Badge::none;
}

QList<Shot> displayOrder(const QList<Shot>& shots)
{
    QList<Shot> order = shots;
    std::reverse(order.begin(), order.end());
    return order;
}

Card card(const Shot& shot, const QList<Server>& servers, const Settings& settings,
          const std::optional<QString>& selectedName, const std::optional<QString>& latest)
{
    Card c;
    c.numberText = QStringLiteral("截图%1: ").arg(shot.n);
    c.displayPath = displayPath(shot, servers, settings);
    c.time = TimeOfDay::text(shot.ts);
    c.size = QString::number(shot.w) + QChar(0x00D7) + QString::number(shot.h);
    c.servers = serverEntries(shot, servers);
    // A count of zero leaves the optional unset, and ShotCard then hides that label.
    if (shot.pasted > 0)
        c.pasted = QStringLiteral("📝 粘过 %1 次").arg(shot.pasted);
    if (shot.updated > 0)
        c.updated = QStringLiteral("🔁 更新 %1 次").arg(shot.updated);
    c.selected = isSelected(shot, selectedName);
    c.badge = badge(c.selected, latest && *latest == shot.name);
    // The hotkey here is the default's, whatever is set: the line names the usual key.
    c.imageToolTip = QStringLiteral("点击：")
                     + (c.selected ? QStringLiteral("取消选中")
                                   : QStringLiteral("下次 %1 粘这张").arg(HotkeySpec::linuxText(QStringLiteral("⌥⌘3"))));
    c.selectLabel = c.selected ? QStringLiteral("✔ 取消选中") : QStringLiteral("✔ 下次粘这张");
    return c;
}

// The empty text for no badge is what ShotCard::apply() tests to hide the label.
QString badgeText(Badge badge)
{
    switch (badge) {
    case Badge::selected: return QStringLiteral("✔ 下次粘这张");
    case Badge::latest: return QStringLiteral("最新");
    case Badge::none: break;
    }
    return {};
}

QString viewLabel() { return QStringLiteral("👁 查看"); }
QString copyLabel() { return QStringLiteral("📋 复制路径"); }
QString reuploadLabel() { return QStringLiteral("🔁 补传"); }
QString reuploadToolTip() { return QStringLiteral("把这张传到还没传到的服务器"); }
QString deleteLabel() { return QStringLiteral("🗑 删除"); }
QString serversButtonLabel() { return QStringLiteral("先去「服务器」页连一台"); }

} // namespace ShotsTabModel
