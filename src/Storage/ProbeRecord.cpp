/*
 * Reads a probe result from JSON and writes it back. Reading is all or nothing: the three required
 * values are converted first, then the optional strings, and the first failure ends it with a
 * reason and no record. Writing leaves out optional strings that are not set, which reading
 * accepts as absent.
 */
#include "Storage/ProbeRecord.h"

#include "Storage/Json.h"

namespace {

// A strict optional string: missing or null is absent, a string is taken, anything else fails.
bool optionalString(const QJsonObject& o, QLatin1String key, std::optional<QString>& field)
{
    const QJsonValue value = o.value(key);
    if (value.isUndefined() || value.isNull())
        return true;
    if (!value.isString())
        return false;
    field = value.toString();
    return true;
}

} // namespace

std::optional<ProbeRecord> ProbeRecord::fromJson(const QJsonValue& value, QString* why)
{
    // Gives every failure the same exit: the reason goes to the caller if it asked for one, and
    // the result is empty.
    const auto fail = [why](const QString& text) -> std::optional<ProbeRecord> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("lastProbe 不是对象"));
    const QJsonObject o = value.toObject();
    ProbeRecord r;
    const auto at = Json::toDate(o.value(QLatin1String("at")));
    const auto ok = Json::toBool(o.value(QLatin1String("ok")));
    const auto elapsed = Json::toDouble(o.value(QLatin1String("elapsed")));
    if (!at)
        return fail(QStringLiteral("lastProbe 缺少有效的 at"));
    if (!ok)
        return fail(QStringLiteral("lastProbe 缺少有效的 ok"));
    if (!elapsed)
        return fail(QStringLiteral("lastProbe 缺少有效的 elapsed"));
    r.at = *at;
    r.ok = *ok;
    r.elapsed = *elapsed;
    if (!optionalString(o, QLatin1String("user"), r.user) || !optionalString(o, QLatin1String("hostname"), r.hostname)
        || !optionalString(o, QLatin1String("error"), r.error))
        return fail(QStringLiteral("lastProbe 的 user、hostname 或 error 类型错误"));
    return r;
}

// The date is written in whole seconds, so a record whose time has milliseconds does not compare
// equal to the one read back.
QJsonObject ProbeRecord::toJson() const
{
    QJsonObject o{
        {QStringLiteral("at"), Json::formatDate(at)},
        {QStringLiteral("ok"), ok},
        {QStringLiteral("elapsed"), elapsed},
    };
    if (user)
        o.insert(QStringLiteral("user"), *user);
    if (hostname)
        o.insert(QStringLiteral("hostname"), *hostname);
    if (error)
        o.insert(QStringLiteral("error"), *error);
    return o;
}
