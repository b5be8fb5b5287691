/*
 * Decides what the servers page shows around and inside its cards: which notice applies, the
 * wording that names the paste hotkey, the footer and the input of the cards. The functions keep
 * no state and work from their arguments, so the caller passes settings, servers and statuses
 * again whenever one of them changes. Both longer texts that name the hotkey get it from
 * pasteHotkeyText, so they can't disagree about it.
 */
#include "UI/Servers/ServersTabModel.h"

#include "Core/HotkeySpec.h"

ServersTabModel::NoticeBar ServersTabModel::noticeBar(const Settings& settings, bool accessibilityTrusted)
{
    if (!settings.onboardingDone)
        return NoticeBar::onboarding;
    // Zero-permission mode needs no typing, so a missing permission raises no bar there: untrusted
    // with PasteMode::type gives accessibility, untrusted with zeroPermission gives none.
    if (!accessibilityTrusted && settings.pasteMode != PasteMode::zeroPermission)
        return NoticeBar::accessibility;
    return NoticeBar::none;
}

QString ServersTabModel::pasteHotkeyText(const Settings& settings)
{
    return HotkeySpec::effectivePaste(settings.hotkeyPaste).linuxText();
}

QString ServersTabModel::accessibilityExplanation(const Settings& settings)
{
    return QStringLiteral("按 ") + pasteHotkeyText(settings)
           + QStringLiteral(" 时 Yendar 要把「截图N: 路径」打进终端，Linux 上这要 X 显示的 XTEST 扩展；它不读你的键盘。"
                            "已经补上却没变绿？点「重置授权记录」，马上再查一次。");
}

QString ServersTabModel::accessibilityNeed(AccessibilityProbe::Lack lack)
{
    switch (lack) {
    case AccessibilityProbe::Lack::nothing:
        return QStringLiteral("这个桌面（X11）不用另外授权，已经可以打字了");
    case AccessibilityProbe::Lack::display:
        return QStringLiteral("Yendar 没连上 X 显示，打不了字：要在 X11 桌面里启动它（DISPLAY 要设好）");
    case AccessibilityProbe::Lack::typingExtension:
        break;
    }
    return QStringLiteral("这个 X 显示没有 XTEST 扩展，Yendar 打不了字：换一个带 XTEST 的 X 服务器，或用零权限模式");
}

int ServersTabModel::connectedCount(const QList<Server>& servers, const QHash<QUuid, Status>& status)
{
    int connected = 0;
    for (const Server& server : servers) {
        // Walks the servers, not the hash, so a status left over from a removed server can't raise
        // the count.
        const auto it = status.constFind(server.id);
        if (it != status.cend() && it->isWorking())
            ++connected;
    }
    return connected;
}

ServersTabModel::Footer ServersTabModel::footer(const std::optional<QString>& dataOverride, const QString& dataDirectory,
                                                int connected, int today, const Settings& settings,
                                                const QString& version)
{
    Footer footer;
    footer.version = QStringLiteral("Yendar ") + version;
    // Only the presence of the override counts, even if its string is empty; the path shown is
    // dataDirectory. The counts and the hotkey hint are then left out.
    if (dataOverride) {
        footer.testDirectory = true;
        footer.left = QStringLiteral("测试数据目录：") + dataDirectory;
        return footer;
    }
    footer.left = QString::number(connected) + QStringLiteral(" 台已连接 · 今天 ") + QString::number(today)
                  + QStringLiteral(" 张 · 截图 Ctrl+C 后自动传，终端里按 ") + pasteHotkeyText(settings)
                  + QStringLiteral(" 粘路径");
    return footer;
}

QList<ServersTabModel::Card> ServersTabModel::cards(const QList<Server>& servers, const QHash<QUuid, Status>& status,
                                                    const std::optional<QUuid>& highlighted)
{
    QList<Card> cards;
    cards.reserve(servers.size());
    // An empty `highlighted` equals no id, so no card is marked.
    for (const Server& server : servers)
        cards.append({server, status.value(server.id, Status::unknown()), highlighted == server.id});
    return cards;
}

QString ServersTabModel::leftoverLine(const Server& server)
{
    return server.name + QStringLiteral(" 已从列表移除，服务器上还留着 Yendar 的那一行钥匙（它只能放图）");
}
