#pragma once

#include <QJsonObject>
#include <QString>

#include <optional>

// The day counter, the whole of its file: the day key it belongs to and the last number
// handed out that day. Read strictly.
struct DayCounter {
    QString date; // "yyyyMMdd"
    int n = 0;

    bool operator==(const DayCounter&) const = default;

    // Nothing unless "date" is a string and "n" a whole number of at least 0; `why` gets the
    // reason. A negative n would hand out numbers that no shot name accepts.
    static std::optional<DayCounter> fromJson(const QJsonObject& object, QString* why = nullptr);
    QJsonObject toJson() const;
};
