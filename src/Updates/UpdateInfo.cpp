/*
 * Converts an update answer between JSON and the struct. fromJson parses the bytes and passes the
 * object to fromObject, which fills a local value and returns it after every key has passed, so a
 * caller never receives a half-read answer. toObject leaves empty fields out, and fromObject reads
 * such missing keys back as empty.
 */
#include "Updates/UpdateInfo.h"

#include "Storage/Json.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Absent or null leaves the field empty and succeeds; a value of the wrong type fails.
template <typename T, typename Convert>
bool optionalField(const QJsonObject& object, const char* key, std::optional<T>& field, Convert convert)
{
    const QJsonValue value = object.value(QLatin1String(key));
    if (value.isUndefined() || value.isNull())
        return true;
    auto converted = convert(value);
    if (!converted)
        return false;
    // Assigned only after the conversion succeeded, so a refused value leaves the field as it was.
    field = std::move(*converted);
    return true;
}

} // namespace

std::optional<UpdateInfo> UpdateInfo::fromJson(const QByteArray& bytes)
{
    const std::optional<QJsonObject> object = Json::decodeObject(bytes);
    if (!object)
        return std::nullopt;
    return fromObject(*object);
}

std::optional<UpdateInfo> UpdateInfo::fromObject(const QJsonObject& object)
{
    UpdateInfo info;
    const std::optional<bool> available = Json::toBool(object.value(QLatin1String("available")));
    // This key skips the absent-or-null allowance of optionalField, so whatever toBool refuses
    // ends the decoding.
    if (!available)
        return std::nullopt;
    info.available = *available;
    // The chain stops at the first failing key. A null size still passes and stays empty, while a
    // list in its place fails the answer.
    const bool ok = optionalField(object, "version", info.version, Json::toString)
        && optionalField(object, "build", info.build, Json::toInt64)
        && optionalField(object, "date", info.date, Json::toString)
        && optionalField(object, "notes", info.notes, Json::toStringList)
        && optionalField(object, "url", info.url, Json::toString)
        && optionalField(object, "sha256", info.sha256, Json::toString)
        && optionalField(object, "size", info.size, Json::toInt64)
        && optionalField(object, "minimumSystem", info.minimumSystem, Json::toString);
    if (!ok)
        return std::nullopt;
    return info;
}

QJsonObject UpdateInfo::toObject() const
{
    QJsonObject object;
    object.insert(QLatin1String("available"), available);
    if (version)
        object.insert(QLatin1String("version"), *version);
    if (build)
        object.insert(QLatin1String("build"), *build);
    if (date)
        object.insert(QLatin1String("date"), *date);
    // An empty list is still written, as an empty array, which keeps it distinct from absent
    // notes.
    if (notes)
        object.insert(QLatin1String("notes"), QJsonArray::fromStringList(*notes));
    if (url)
        object.insert(QLatin1String("url"), *url);
    if (sha256)
        object.insert(QLatin1String("sha256"), *sha256);
    if (size)
        object.insert(QLatin1String("size"), *size);
    if (minimumSystem)
        object.insert(QLatin1String("minimumSystem"), *minimumSystem);
    return object;
}
