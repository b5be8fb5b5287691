/*
 * Turns server lists, live status and counts into the header's texts and tone, without keeping
 * state. connectedCount() and uploadFailures() do the counting, and their results feed
 * statusText(), statusTone() and serversSummary(), so the same numbers must go to all three for
 * the header to agree with itself.
 */
#include "UI/Panel/PanelViewModel.h"

#include "Core/HotkeySpec.h"

namespace PanelViewModel {

int connectedCount(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status)
{
    int n = 0;
    for (const Server& server : servers) {
        const auto it = status.constFind(server.id);
        // The iterator is compared with the end before it is dereferenced, as a listed server may
        // have no status yet.
        if (server.enabled && server.setup.keyInstalled && it != status.constEnd() && it->isWorking())
            ++n;
    }
    return n;
}

QList<UploadFailure> uploadFailures(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status)
{
    QList<UploadFailure> failures;
    for (const Server& server : servers) {
        const auto it = status.constFind(server.id);
        if (!server.enabled || !server.setup.keyInstalled || it == status.constEnd())
            continue;
        // A server is added only when its status gives a reason, so the list's size is the number
        // of failing servers.
        if (const auto reason = it->uploadFailure())
            failures.append({server.name, *reason});
    }
    return failures;
}

QString statusText(bool paused, int connected, const QList<UploadFailure>& failures)
{
    // Pausing hides failures and connections alike, here and in statusTone().
    if (paused)
        return QStringLiteral("已暂停上传");
    if (!failures.isEmpty()) {
        QString text = QStringLiteral("监听中 · ");
        if (failures.size() == 1)
            text += failures.first().server + QStringLiteral(" 上传失败：") + failures.first().reason;
        else
            text += QStringLiteral("%1 台服务器上传失败").arg(failures.size());
        // Two failing and one connected give "监听中 · 2 台服务器上传失败 · 1 台已连接".
        if (connected > 0)
            text += QStringLiteral(" · %1 台已连接").arg(connected);
        return text;
    }
    if (connected > 0)
        return QStringLiteral("监听中 · %1 台服务器已连接").arg(connected);
    return QStringLiteral("监听中 · 没有开着的服务器，截图只存本地");
}

Tone statusTone(bool paused, int connected, int failing)
{
    if (paused)
        return Tone::gray;
    // One failure outweighs any number of working servers; yellow is left for neither failing nor
    // connected.
    if (failing > 0)
        return Tone::red;
    return connected > 0 ? Tone::green : Tone::yellow;
}

QString shotsSegment(int todayCount)
{
    return QStringLiteral("截图 %1").arg(todayCount);
}

QString serversSegment(int serverCount)
{
    return QStringLiteral("服务器 %1").arg(serverCount);
}

QString serversSummary(int connected, int serverCount, int failing)
{
    // Zero counts are left out, so the separator appears only between two real parts. With nothing
    // to count, the text depends on whether any server is listed at all.
    QStringList parts;
    if (connected > 0)
        parts << QStringLiteral("%1 台已连接").arg(connected);
    if (failing > 0)
        parts << QStringLiteral("%1 台上传失败").arg(failing);
    if (!parts.isEmpty())
        return parts.join(QStringLiteral(" · "));
    return serverCount > 0 ? QStringLiteral("没有连上的服务器") : QStringLiteral("先连一台服务器");
}

QString hotkeyHint(const QString& hotkeyPaste)
{
    return HotkeySpec::effectivePaste(hotkeyPaste).linuxText() + QStringLiteral(" 粘 ");
}

QString copyOnlyLine(const QString& hotkeyPaste)
{
    return QStringLiteral("这个桌面不让程序打字：按 %1 只把路径复制到剪贴板，再到终端里按 Ctrl+Shift+V 粘贴。")
        .arg(HotkeySpec::effectivePaste(hotkeyPaste).linuxText());
}

// Tests whether a number is present, not its value, so a selected 0 would still read "截图0".
QString hintTarget(const std::optional<int>& selected)
{
    return selected ? QStringLiteral("截图%1").arg(*selected) : QStringLiteral("最新一张");
}

} // namespace PanelViewModel
