#pragma once

#include "Platform/AccessibilityProbe.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"
#include "Storage/Settings.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QUuid>

#include <optional>

// What the servers tab shows around its cards: the one notice bar, the texts that name the
// paste hotkey, the footer, the input of each card, and the line of a removed server that kept
// its key.
struct ServersTabModel {
    using Status = ServerRegistry::Status;

    enum class NoticeBar { none, onboarding, accessibility };

    struct Footer {
        QString left;
        bool testDirectory = false; // the flask label, shortened in the middle
        QString version;
        bool operator==(const Footer&) const = default;
    };

    struct Card {
        Server server;
        Status status;
        bool highlighted = false;
        bool operator==(const Card&) const = default;
    };

    // Onboarding first; the Accessibility bar only where typing or pasting needs the permission.
    static NoticeBar noticeBar(const Settings& settings, bool accessibilityTrusted);
    // The effective paste hotkey as people read it here ("Alt+Super+3"); an invalid setting
    // means the default.
    static QString pasteHotkeyText(const Settings& settings);
    static QString accessibilityExplanation(const Settings& settings);
    // "去开启"'s answer: what typing into terminals lacks on this desktop, in one line.
    static QString accessibilityNeed(AccessibilityProbe::Lack lack);
    // Servers whose status is connected and whose last upload did not fail; one without a
    // status does not count.
    static int connectedCount(const QList<Server>& servers, const QHash<QUuid, Status>& status);
    static Footer footer(const std::optional<QString>& dataOverride, const QString& dataDirectory, int connected,
                         int today, const Settings& settings, const QString& version);
    static QList<Card> cards(const QList<Server>& servers, const QHash<QUuid, Status>& status,
                             const std::optional<QUuid>& highlighted);

    // A removal whose password prompt was cancelled: the key line stayed on the server.
    static QString leftoverLine(const Server& server);

    static QString onboardingText() { return QStringLiteral("还在初次设置中：按引导窗口一步步做完就能用。"); }
    static QString onboardingButton() { return QStringLiteral("打开引导窗口"); }
    static QString accessibilityTitle() { return QStringLiteral("还差一步：开启「辅助功能」"); }
    static QString removalPromptTitle() { return QStringLiteral("这台是用密码登录的，吊销钥匙要再输一次密码"); }
    static QString removalCancelledToast() { return QStringLiteral("已从列表移除；服务器上那一行钥匙没清（它只能放图）"); }
};
