#pragma once

#include "Storage/Server.h"

#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// The advanced server sheet's pure part: filling its fields from a record, checking and
// building the edited record on "保存", the keyword split, and the texts of its rule-block and
// key actions.
struct ServerSheetModel {
    // The operation that waits for the login password.
    enum class PasswordAction { rules = 1, revoke = 2 };

    // The sheet's fields as typed.
    struct Fields {
        QString name;
        QString user;
        QString port = QStringLiteral("22");
        QString proxyJump;
        QString remoteDir;
        QString keywords;
        bool smartOnly = false;
        QSet<QString> rules;
        bool operator==(const Fields&) const = default;
    };

    // What "保存" leads to: the record to store, or the note that stops it. Neither: the server
    // has left the list, and nothing happens.
    struct SaveResult {
        std::optional<Server> edited;
        std::optional<QString> note;
        bool operator==(const SaveResult&) const = default;
    };

    static Fields load(const Server& server);
    // `current`: the registry's record at the moment of saving.
    static SaveResult save(const std::optional<Server>& current, const Fields& fields);

    // The port as typed: an optional sign, ASCII digits, nothing else, 1 to 65535.
    static std::optional<int> readPort(const QString& text);
    // Pieces between commas (also full-width) and line breaks, trimmed, control characters made
    // blanks, empty ones dropped; order and duplicates kept.
    static QStringList splitKeywords(const QString& text);
    // Control characters (and the Unicode line and paragraph separators) become blanks, so a
    // stored name cannot start a new line in the log or anywhere else it is written.
    static QString withoutControls(const QString& text);
    static bool hasControls(const QString& text);

    static QString header(const std::optional<Server>& server);
    // Both key actions need the key installed on a listed server.
    static bool keyActionsEnabled(const std::optional<Server>& server);
    // The tool keys to hand to the registry, in ascending order.
    static QStringList wanted(const QSet<QString>& rules);
    static QString passwordTitle(PasswordAction action);
    static QString progressNote(PasswordAction action);

    // The install script the program builds for this server, or "（还没生成钥匙）" when it cannot
    // be built (no key yet, a directory the renderer refuses, a missing resource).
    static QString installScript(const Server& server, const std::optional<QString>& publicLine,
                                 const QString& machineName, const std::optional<QString>& templateText,
                                 const std::optional<QString>& receiver);

    static QString portNote() { return QStringLiteral("端口要在 1～65535"); }
    static QString jumpHostNote() { return QStringLiteral("跳板写法：user@host 或 user@host:端口"); }
    static QString remoteDirNote() { return QStringLiteral("远程目录要像 ~/yendar 这样"); }
    static QString noKeyScript() { return QStringLiteral("（还没生成钥匙）"); }
};
