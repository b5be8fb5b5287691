#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The one JSON form of every file Yendar writes: pretty-printed objects with sorted keys,
// dates as internet date-time text in UTC with whole seconds, UUIDs as upper-case text.
// The converters below return nothing for a value of the wrong type, so each record decides
// for itself whether that keeps a default (tolerant) or fails the record (strict).
namespace Json {

// Pretty-printed, keys sorted (QJsonObject keeps its keys sorted).
QByteArray encode(const QJsonObject& object);
// The document's object, or nothing with the reason in `error` (not JSON, or not an object).
std::optional<QJsonObject> decodeObject(const QByteArray& bytes, QString* error = nullptr);

// Strict internet date-time in the form we write: "2025-03-01T08:05:09Z" or with a numeric
// offset, whole seconds, upper-case "T" and "Z". Anything else, such as a bare date, a time
// without its zone, a fraction of a second, or a number, gives nothing. The result is UTC,
// in the years 1 to 9999 once the offset is applied.
std::optional<QDateTime> parseDate(QStringView text);
// UTC, whole seconds: 2025-03-01T08:05:09Z.
QString formatDate(const QDateTime& date);

// Exactly 8-4-4-4-12 hexadecimal digits (either case), nothing around them.
bool isUuid(QStringView text);
std::optional<QUuid> parseUuid(QStringView text);
// Canonical upper-case text with hyphens and no braces.
QString uuidText(const QUuid& id);

// Value converters: the value when it has the right JSON type, else nothing. Null is no value.
std::optional<bool> toBool(const QJsonValue& value);
// A JSON number holding a whole value that fits the type (300.5 and "300" give nothing).
std::optional<int> toInt(const QJsonValue& value);
std::optional<qint64> toInt64(const QJsonValue& value);
std::optional<double> toDouble(const QJsonValue& value);
std::optional<QString> toString(const QJsonValue& value);
// Only when every element is a string / a number.
std::optional<QStringList> toStringList(const QJsonValue& value);
std::optional<QList<double>> toDoubleList(const QJsonValue& value);
std::optional<QDateTime> toDate(const QJsonValue& value);
std::optional<QUuid> toUuid(const QJsonValue& value);

// Tolerant reading: takes the key's value into `field` when it converts, else leaves the
// field (its default) alone.
template <typename T, typename Convert>
void take(const QJsonObject& object, QLatin1String key, T& field, Convert convert)
{
    if (auto value = convert(object.value(key)))
        field = std::move(*value);
}

} // namespace Json
