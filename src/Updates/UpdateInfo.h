#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// The web service's answer to an update check. Decoding needs "available" as a Boolean; every
// other key may be absent or null (the field stays empty), but a key present with the wrong
// JSON type fails the whole answer. Unknown keys are ignored.
struct UpdateInfo {
    bool available = false;
    std::optional<QString> version;
    std::optional<qint64> build;
    std::optional<QString> date;
    std::optional<QStringList> notes;
    std::optional<QString> url;
    std::optional<QString> sha256;
    std::optional<qint64> size;
    std::optional<QString> minimumSystem;

    bool operator==(const UpdateInfo&) const = default;

    static std::optional<UpdateInfo> fromJson(const QByteArray& bytes);
    static std::optional<UpdateInfo> fromObject(const QJsonObject& object);
    // "available" always, every other key only when it holds a value.
    QJsonObject toObject() const;
};
