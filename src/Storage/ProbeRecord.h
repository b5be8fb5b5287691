#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// The outcome of the last login-name probe of a server. Read strictly: a wrong type anywhere
// fails the record (its owner then treats it as absent).
struct ProbeRecord {
    QDateTime at;
    bool ok = false;
    std::optional<QString> user;
    std::optional<QString> hostname;
    std::optional<QString> error;
    double elapsed = 0; // seconds

    bool operator==(const ProbeRecord&) const = default;

    // Nothing unless "at", "ok" and "elapsed" are present with their types and the optional
    // keys are missing, null or strings. `why` gets the reason.
    static std::optional<ProbeRecord> fromJson(const QJsonValue& value, QString* why = nullptr);
    QJsonObject toJson() const;
};
