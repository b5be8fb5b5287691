#pragma once

#include "Storage/SetupState.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// One server the user added: how to reach it, whether shots go to it, which terminal titles
// point to it, and what the connect flow set up there. Stored in state.json.
struct Server {
    QUuid id = QUuid::createUuid();
    QString name;
    QString host;
    int port = 22;
    std::optional<QString> user;
    std::optional<QString> proxyJump;
    bool enabled = true;
    QStringList matchKeywords;        // words in a terminal title that mean this server
    bool smartOnly = false;           // uploads only while a local ssh session to it is open
    QString remoteDir = QStringLiteral("~/yendar");
    SetupState setup;
    QDateTime addedAt = QDateTime::currentDateTimeUtc();

    bool operator==(const Server&) const = default;

    // The upper-case UUID text that keys this server's upload records.
    QString idText() const;

    // Tolerant: a missing, null or mistyped key keeps its default (a missing id gives a new
    // one, the name defaults to the host, the keywords to defaultKeywords(host, user)). Values
    // that reach ssh command lines and remote paths are checked by the address and directory
    // rules: a login name or remote directory that fails is dropped (the record stays) and
    // described in `losses`.
    static Server fromJson(const QJsonObject& object, QStringList* losses = nullptr);
    // "主机" or "端口" when the host or port fails the address rules (a record that cannot be
    // reached safely; state.json's reader leaves it out), else nothing.
    std::optional<QString> addressFault() const;
    QJsonObject toJson() const;

    // The host, then "<user>@" when a login name is known, then the server's own host name
    // when it differs from the host (case-sensitive).
    static QStringList defaultKeywords(const QString& host, const std::optional<QString>& user,
                                       const std::optional<QString>& hostname = std::nullopt);
};
