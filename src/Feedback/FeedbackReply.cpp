/*
 * Parses the service's JSON answer, keeping a key that is absent or null apart from one whose
 * value does not convert.
 */
#include "Feedback/FeedbackReply.h"

#include "Storage/Json.h"

std::optional<FeedbackReply> FeedbackReply::fromJson(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = Json::decodeObject(bytes);
    if (!object)
        return std::nullopt;
    FeedbackReply reply;
    const QJsonValue ok = object->value(QLatin1String("ok"));
    if (!ok.isUndefined() && !ok.isNull()) {
        reply.ok = Json::toBool(ok);
        // Tests for a failed conversion; a plain false passes and is left to the caller.
        if (!reply.ok)
            return std::nullopt;
    }
    const QJsonValue id = object->value(QLatin1String("id"));
    if (!id.isUndefined() && !id.isNull()) {
        reply.id = Json::toInt64(id);
        if (!reply.id)
            return std::nullopt;
    }
    return reply;
}
