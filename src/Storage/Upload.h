#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include <optional>

// One shot's upload to one server. Read strictly.
struct Upload {
    enum class State {
        pending,   // overwritten in place, must be sent again
        uploading,
        done,      // stored at remotePath
        failed,    // see error
        skipped,   // not sent when captured (server off, or smart mode without a session)
    };

    State state = State::pending;
    std::optional<QString> remotePath;
    std::optional<QString> error;
    std::optional<QDateTime> at; // when the state was last settled

    bool operator==(const Upload&) const = default;

    static QString stateText(State state);
    static std::optional<State> stateFromText(const QString& text);

    // Nothing unless "state" is one of the five stored values, "remotePath" and "error" are
    // missing, null or strings, and "at" is missing, null or a date. `why` gets the reason.
    static std::optional<Upload> fromJson(const QJsonValue& value, QString* why = nullptr);
    QJsonObject toJson() const;
};
