#pragma once

#include "Servers/ServerRegistry.h"
#include "Storage/Server.h"
#include "UI/Common/StatusTone.h"

#include <QDateTime>
#include <QString>

#include <optional>

// What one server card shows for a server record and its live state: title, status line, dot,
// outline, sync switch, the row under the title and which menu items can be chosen. Plain
// values; the widget only binds them.
struct ServerCardModel {
    using Status = ServerRegistry::Status;

    struct Title {
        QString name;
        std::optional<QString> port;     // ":2222" when the port is not 22
        std::optional<QString> hostname; // the name the server reported, when it differs from the host
        bool operator==(const Title&) const = default;
    };
    struct Line {
        QString text;
        StatusTone tone = StatusTone::unknown;
        bool ticking = false; // redrawn every second while connecting
        bool operator==(const Line&) const = default;
    };
    struct Dot {
        StatusTone tone = StatusTone::unknown;
        bool glow = false;  // connected
        bool pulse = false; // connecting
        bool operator==(const Dot&) const = default;
    };
    struct Border {
        StatusTone tone = StatusTone::unknown; // unknown: the system's separator colour
        double opacity = 1.0;
        double width = 1.0;
        bool operator==(const Border&) const = default;
    };
    enum class SecondRow { none, loginForm, retry };
    struct Menu {
        bool reconnect = true;
        bool fillToday = false; // only with the key installed
        bool reinitialize = true;
        bool advanced = true;
        bool remove = true;
        bool removeAndPurge = true;
        bool operator==(const Menu&) const = default;
    };

    Title title;
    Line statusLine;
    Dot dot;
    Border border;
    bool showSync = false;
    bool syncOn = false;
    QString syncCaption;
    SecondRow secondRow = SecondRow::none;
    Menu menu;

    bool operator==(const ServerCardModel&) const = default;

    // doneToday: shots of today's local day stored on this server; now: Clock::elapsedMs() for the
    // connecting line.
    static ServerCardModel make(const Server& server, const Status& status, bool highlighted, int doneToday,
                                qint64 now);

    static Line lineFor(const Server& server, const Status& status, int doneToday, qint64 now);
    // Whole seconds from `since` to `now`, never negative.
    static qint64 connectingSeconds(qint64 since, qint64 now);

    // The login form under a failed card.
    static bool loginEnabled(const QString& formUser);
    // What "登录" does with the typed login name: a name to connect with, or the note to show.
    struct Submit {
        std::optional<QString> user;
        QString note;
        bool operator==(const Submit&) const = default;
    };
    static Submit submitCredentials(const QString& formUser);

    // "上传失败：<reason>": the line of a connected server whose last upload failed.
    static QString uploadFailedText(const QString& reason) { return QStringLiteral("上传失败：") + reason; }

    // The menu's texts, in order.
    static QString reconnectText() { return QStringLiteral("重新连接"); }
    static QString fillTodayText() { return QStringLiteral("补传今天的截图到这台"); }
    static QString reinitializeText() { return QStringLiteral("重新初始化服务器端（重装接收器和钥匙）"); }
    static QString advancedText() { return QStringLiteral("高级…"); }
    static QString removeText() { return QStringLiteral("移除（服务器上保留截图目录）"); }
    static QString removeAndPurgeText() { return QStringLiteral("移除并清掉服务器上的 Yendar"); }
};
