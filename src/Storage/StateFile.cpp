#include "Storage/StateFile.h"

#include "Storage/Json.h"

#include <QJsonArray>

namespace {

// Every element must be an object, else the whole list is dropped.
std::optional<QJsonArray> objectArray(const QJsonValue& value)
{
    if (!value.isArray())
        return std::nullopt;
    const QJsonArray array = value.toArray();
    for (const QJsonValue& element : array) {
        if (!element.isObject())
            return std::nullopt;
    }
    return array;
}

} // namespace

StateFile StateFile::fromJson(const QJsonObject& o, QStringList* losses)
{
    StateFile s;
    using namespace Json;
    take(o, QLatin1String("version"), s.version, toInt);

    const QJsonValue servers = o.value(QLatin1String("servers"));
    if (auto array = objectArray(servers)) {
        for (const QJsonValue& element : *array) {
            const Server server = Server::fromJson(element.toObject(), losses);
            // The host and port reach ssh command lines and the log: a record whose address
            // fails the rules is left out (the file is set aside with it) and told by its id.
            if (const auto fault = server.addressFault()) {
                if (losses)
                    losses->append(QStringLiteral("服务器 %1 的%2（不合规，没有载入）").arg(server.idText(), *fault));
                continue;
            }
            s.servers.append(server);
        }
    } else if (!servers.isUndefined() && !servers.isNull() && losses) {
        losses->append(QStringLiteral("服务器列表"));
    }

    const QJsonValue shots = o.value(QLatin1String("shots"));
    if (auto array = objectArray(shots)) {
        for (const QJsonValue& element : *array) {
            // A shot without a time that reads (reported by Shot) is no record: its file, if
            // recent, is adopted at start with the time its name carries.
            Shot shot = Shot::fromJson(element.toObject(), losses);
            if (shot.ts.isValid())
                s.shots.append(std::move(shot));
        }
    } else if (!shots.isUndefined() && !shots.isNull() && losses) {
        losses->append(QStringLiteral("截图列表"));
    }

    take(o, QLatin1String("lastHash"), s.lastHash, toString);
    take(o, QLatin1String("selected"), s.selected, toInt);
    take(o, QLatin1String("selectedName"), s.selectedName, toString);
    take(o, QLatin1String("lastPastedServer"), s.lastPastedServer, toUuid);
    return s;
}

QJsonObject StateFile::toJson() const
{
    QJsonArray serverArray;
    for (const Server& server : servers)
        serverArray.append(server.toJson());
    QJsonArray shotArray;
    for (const Shot& shot : shots)
        shotArray.append(shot.toJson());
    QJsonObject o{
        {QStringLiteral("version"), version},
        {QStringLiteral("servers"), serverArray},
        {QStringLiteral("shots"), shotArray},
    };
    if (lastHash)
        o.insert(QStringLiteral("lastHash"), *lastHash);
    if (selected)
        o.insert(QStringLiteral("selected"), *selected);
    if (selectedName)
        o.insert(QStringLiteral("selectedName"), *selectedName);
    if (lastPastedServer)
        o.insert(QStringLiteral("lastPastedServer"), Json::uuidText(*lastPastedServer));
    return o;
}
