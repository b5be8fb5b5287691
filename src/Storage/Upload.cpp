/*
 * Converts the record of one shot's upload to one server to and from JSON. Reading is strict: the
 * first unusable value rejects the whole record and gives the reason through `why`, which Shot
 * passes on when it drops the upload map. Only the state is required; the other fields may be
 * absent or null.
 */
#include "Storage/Upload.h"

#include "Storage/Json.h"

QString Upload::stateText(State state)
{
    switch (state) {
    case State::pending:
        return QStringLiteral("pending");
    case State::uploading:
        return QStringLiteral("uploading");
    case State::done:
        return QStringLiteral("done");
    case State::failed:
        return QStringLiteral("failed");
    case State::skipped:
        return QStringLiteral("skipped");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast.
    return QStringLiteral("pending");
}

std::optional<Upload::State> Upload::stateFromText(const QString& text)
{
    // Comparing with stateText() keeps the spellings in one place; the match is exact, so "Done"
    // is refused. A new state must join this list too, or records written with it will not read
    // back.
    for (State state : {State::pending, State::uploading, State::done, State::failed, State::skipped}) {
        if (text == stateText(state))
            return state;
    }
    return std::nullopt;
}

std::optional<Upload> Upload::fromJson(const QJsonValue& value, QString* why)
{
    const auto fail = [why](const QString& text) -> std::optional<Upload> {
        if (why)
            *why = text;
        return std::nullopt;
    };
    if (!value.isObject())
        return fail(QStringLiteral("上传记录不是对象"));
    const QJsonObject o = value.toObject();
    Upload u;
    const QJsonValue state = o.value(QLatin1String("state"));
    // A missing, null or non-string state ends up as nullopt, just like an unknown word.
    const std::optional<State> parsed = state.isString() ? stateFromText(state.toString()) : std::nullopt;
    if (!parsed)
        return fail(QStringLiteral("上传记录的 state 无效"));
    u.state = *parsed;
    // Pointers to the members let both texts share one rule: absent or null leaves the field
    // unset, an empty string is kept as a value, and a number rejects the record.
    for (const auto& [key, field] : {std::pair{QLatin1String("remotePath"), &u.remotePath},
                                     std::pair{QLatin1String("error"), &u.error}}) {
        const QJsonValue v = o.value(key);
        if (v.isUndefined() || v.isNull())
            continue;
        if (!v.isString())
            return fail(QStringLiteral("上传记录的 %1 不是字符串").arg(key));
        *field = v.toString();
    }
    const QJsonValue at = o.value(QLatin1String("at"));
    if (!at.isUndefined() && !at.isNull()) {
        u.at = Json::toDate(at);
        if (!u.at)
            return fail(QStringLiteral("上传记录的 at 不是有效时间"));
    }
    return u;
}

QJsonObject Upload::toJson() const
{
    // The state is written unconditionally because fromJson() refuses a record without it.
    QJsonObject o{{QStringLiteral("state"), stateText(state)}};
    if (remotePath)
        o.insert(QStringLiteral("remotePath"), *remotePath);
    if (error)
        o.insert(QStringLiteral("error"), *error);
    if (at)
        o.insert(QStringLiteral("at"), Json::formatDate(*at));
    return o;
}
