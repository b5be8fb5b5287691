/*
 * Converts a date and number pair to and from a JSON object, with reading stopped at the first
 * field that fails.
 */
#include "Capture/Seq.h"

#include "Storage/Json.h"

std::optional<Seq> Seq::fromJson(const QJsonObject& o, QString* why)
{
    const auto fail = [why](const QString& text) -> std::optional<Seq> {
        if (why)
            *why = text;
        // The reason is optional, the empty result is not: callers may pass a null why.
        return std::nullopt;
    };
    const std::optional<QString> date = Json::toString(o.value(QLatin1String("date")));
    if (!date)
        return fail(QStringLiteral("缺少字符串 date"));
    const std::optional<int> n = Json::toInt(o.value(QLatin1String("n")));
    if (!n)
        return fail(QStringLiteral("缺少整数 n"));
    // Zero is accepted.
    if (*n < 0)
        return fail(QStringLiteral("n 为负数"));
    return Seq{*date, *n};
}

QJsonObject Seq::toJson() const
{
    return QJsonObject{{QStringLiteral("date"), date}, {QStringLiteral("n"), n}};
}
