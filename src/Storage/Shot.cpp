/*
 * Converts a shot and its per-server upload records to and from JSON. Reading fills a default shot
 * key by key, and the order matters: the path supplies a fallback name, and the name then
 * identifies the shot in the loss messages. A bad time or upload map costs only that field here;
 * the caller decides whether the shot is kept.
 */
#include "Storage/Shot.h"

#include "Storage/Json.h"

#include <QJsonArray>

namespace {

QString lastPathComponent(QString path)
{
    // The size test stops a lone "/" from being cut to nothing. "/a/b.png//" is cut to "/a/b.png"
    // and yields "b.png".
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // Without a slash lastIndexOf() gives -1, so mid(0) returns the whole text.
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<QMap<QString, Upload>> readUploads(const QJsonValue& value, QString* why)
{
    if (!value.isObject()) {
        *why = QStringLiteral("uploads 不是对象");
        return std::nullopt;
    }
    QMap<QString, Upload> uploads;
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!Json::isUuid(it.key())) {
            *why = QStringLiteral("uploads 的键不是服务器标识：%1").arg(it.key());
            return std::nullopt;
        }
        std::optional<Upload> upload = Upload::fromJson(it.value(), why);
        if (!upload)
            return std::nullopt;
        // Keys that differ only in case become one entry here, and the later one replaces the
        // earlier.
        uploads.insert(it.key().toUpper(), *upload);
    }
    return uploads;
}

} // namespace

Shot Shot::fromJson(const QJsonObject& o, QStringList* losses)
{
    Shot s;
    using namespace Json;
    take(o, QLatin1String("n"), s.n, toInt);
    take(o, QLatin1String("w"), s.w, toInt);
    take(o, QLatin1String("h"), s.h, toInt);
    take(o, QLatin1String("localPath"), s.localPath, toString);
    // Set before "name" is read, because take() leaves the field alone when that key is missing or
    // mistyped.
    s.name = lastPathComponent(s.localPath);
    take(o, QLatin1String("name"), s.name, toString);
    // No made-up time: the moment of reading would keep the shot past its age.
    if (auto ts = toDate(o.value(QLatin1String("ts")))) {
        s.ts = *ts;
    } else {
        // The member starts as the current time, so it has to be cleared explicitly;
        // StateFile::fromJson tests isValid() to leave such a shot out.
        s.ts = QDateTime();
        if (losses)
            losses->append(QStringLiteral("截图 %1 的时间（ts 不是有效时间）").arg(s.name));
    }
    take(o, QLatin1String("hash"), s.hash, toString);
    take(o, QLatin1String("fingerprint"), s.fingerprint, toDoubleList);
    take(o, QLatin1String("pasted"), s.pasted, toInt);
    take(o, QLatin1String("updated"), s.updated, toInt);
    const QJsonValue uploads = o.value(QLatin1String("uploads"));
    // A missing or null map is no loss: the shot simply has no uploads.
    if (!uploads.isUndefined() && !uploads.isNull()) {
        QString why;
        if (auto map = readUploads(uploads, &why))
            s.uploads = std::move(*map);
        else if (losses)
            losses->append(QStringLiteral("截图 %1 的上传记录（%2）").arg(s.name, why));
    }
    return s;
}

QJsonObject Shot::toJson() const
{
    QJsonArray print;
    for (double value : fingerprint)
        print.append(value);
    QJsonObject map;
    for (auto it = uploads.begin(); it != uploads.end(); ++it)
        map.insert(it.key(), it.value().toJson());
    return QJsonObject{
        {QStringLiteral("n"), n},
        {QStringLiteral("ts"), Json::formatDate(ts)},
        {QStringLiteral("w"), w},
        {QStringLiteral("h"), h},
        {QStringLiteral("localPath"), localPath},
        {QStringLiteral("name"), name},
        {QStringLiteral("hash"), hash},
        {QStringLiteral("fingerprint"), print},
        {QStringLiteral("pasted"), pasted},
        {QStringLiteral("updated"), updated},
        {QStringLiteral("uploads"), map},
    };
}
