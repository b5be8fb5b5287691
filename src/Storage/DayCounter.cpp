/*
 * Converts the day counter to and from its JSON object, refusing a bad field with a reason instead
 * of putting a default in its place.
 */
#include "Storage/DayCounter.h"

#include "Storage/Json.h"

std::optional<DayCounter> DayCounter::fromJson(const QJsonObject& o, QString* why)
{
    const auto fail = [why](const QString& text) -> std::optional<DayCounter> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    const std::optional<QString> date = Json::toString(o.value(QLatin1String("date")));
    if (!date)
        return fail(QStringLiteral("缺少字符串 date"));
    const std::optional<int> n = Json::toInt(o.value(QLatin1String("n")));
    // Fails too when n is of another type, has a fraction or does not fit an int.
    if (!n)
        return fail(QStringLiteral("缺少整数 n"));
    if (*n < 0)
        return fail(QStringLiteral("n 为负数"));
    return DayCounter{*date, *n};
}

QJsonObject DayCounter::toJson() const
{
    return QJsonObject{{QStringLiteral("date"), date}, {QStringLiteral("n"), n}};
}
