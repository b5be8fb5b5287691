#pragma once

#include "Presence/SSHSession.h"
#include "Storage/Server.h"

#include <QList>
#include <QString>

#include <optional>

// What the add-server box shows: whether "连接" can be pressed, the hint or error line, and the
// one-click suggestions made from the ssh sessions open on this machine.
struct AddServerBoxModel {
    struct Line {
        QString text;
        bool error = false; // red, with the warning symbol
        bool operator==(const Line&) const = default;
    };

    static QString placeholder() { return QStringLiteral("服务器地址，如 203.0.113.7 或 yd@203.0.113.7"); }
    static QString connectText() { return QStringLiteral("连接"); }
    static QString sessionsLabel() { return QStringLiteral("检测到你正在连着："); }

    // The typed text holds more than blanks.
    static bool canConnect(const QString& input);
    static Line line(const std::optional<QString>& inputError);
    // The sessions whose host (any letter case) and port (22 when none) no listed server has,
    // in their order; the user is not compared.
    static QList<SSHSession> suggestions(const QList<SSHSession>& sessions, const QList<Server>& servers);
    static QString suggestionToolTip(const SSHSession& session);
};
