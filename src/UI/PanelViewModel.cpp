/*
 * Turns server lists, live status and counts into the header's short texts and its tone. The
 * functions are pure and share no state: connectedCount gives the kind of number that statusText,
 * statusTone and serversSummary take as `connected`.
 */
#include "UI/PanelViewModel.h"

#include "Core/HotkeySpec.h"

namespace PanelViewModel {

int connectedCount(const QList<Server>& servers, const QHash<QUuid, ServerRegistry::Status>& status)
{
    int n = 0;
    for (const Server& server : servers) {
        // A server without a status entry is treated as not connected; the end check has to come
        // before the iterator is read.
        const auto it = status.constFind(server.id);
        if (server.enabled && server.setup.keyInstalled && it != status.constEnd()
            && it->is<ServerRegistry::Status::Connected>())
            ++n;
    }
    return n;
}

QString statusText(bool paused, int connected)
{
    if (paused)
        return QStringLiteral("已暂停上传");
    if (connected > 0)
        return QStringLiteral("监听中 · %1 台服务器已连接").arg(connected);
    return QStringLiteral("监听中 · 没有开着的服务器，截图只存本地");
}

Tone statusTone(bool paused, int connected)
{
    // Pausing outranks the count: paused with 2 connected is gray, running with 2 is green,
    // running with 0 is yellow.
    return paused ? Tone::gray : connected > 0 ? Tone::green : Tone::yellow;
}

QString shotsSegment(int todayCount)
{
    return QStringLiteral("截图 %1").arg(todayCount);
}

QString serversSegment(int serverCount)
{
    return QStringLiteral("服务器 %1").arg(serverCount);
}

QString serversSummary(int connected, int serverCount)
{
    if (connected > 0)
        return QStringLiteral("%1 台已连接").arg(connected);
    return serverCount > 0 ? QStringLiteral("没有连上的服务器") : QStringLiteral("先连一台服务器");
}

QString hotkeyHint(const QString& hotkeyPaste)
{
    return HotkeySpec::effectivePaste(hotkeyPaste).linuxText() + QStringLiteral(" 粘 ");
}

QString hintTarget(const std::optional<int>& selected)
{
    return selected ? QStringLiteral("截图%1").arg(*selected) : QStringLiteral("最新一张");
}

} // namespace PanelViewModel
