/*
 * Builds and reads messages of the i3 IPC protocol, through which sway reports the key bindings it
 * runs. subscribe() makes the bytes to send; what the socket returns goes through feed() in pieces
 * of any size, and an unfinished message stays in pending_ for the next call. Subscription replies
 * set a flag in the result, and binding events add their command.
 */
#include "Platform/Linux/Wayland/SwayBindingEvents.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace {

constexpr char magic[] = "i3-ipc";
constexpr qsizetype magicSize = 6;
// Six bytes of magic, without the string's closing zero, then four each for length and type: 14.
// The subscribe payload has 11 bytes, so that message is 25 long.
constexpr qsizetype headerSize = magicSize + 8;

} // namespace

QByteArray SwayBindingEvents::message(quint32 type, const QByteArray& payload)
{
    QByteArray message(magic, magicSize);
    const quint32 length = quint32(payload.size());
    message.append(reinterpret_cast<const char*>(&length), 4);
    message.append(reinterpret_cast<const char*>(&type), 4);
    message.append(payload);
    return message;
}

QByteArray SwayBindingEvents::subscribe()
{
    return message(subscribeType, QByteArrayLiteral("[\"binding\"]"));
}

QString SwayBindingEvents::command(const QByteArray& payload)
{
    const QJsonDocument document = QJsonDocument::fromJson(payload);
    if (!document.isObject())
        return {};
    const QJsonObject event = document.object();
    if (event.value(QLatin1String("change")).toString() != QLatin1String("run"))
        return {};
    return event.value(QLatin1String("binding")).toObject().value(QLatin1String("command")).toString();
}

SwayBindingEvents::Read SwayBindingEvents::feed(const QByteArray& bytes)
{
    Read read;
    if (broken_) {
        read.broken = true;
        return read;
    }
    pending_.append(bytes);
    qsizetype at = 0;
    while (pending_.size() - at >= headerSize) {
        const char* header = pending_.constData() + at;
        quint32 length = 0, type = 0;
        std::memcpy(&length, header + magicSize, 4);
        std::memcpy(&type, header + magicSize + 4, 4);
        // Checked before waiting for the payload, so an overlong length does not make pending_
        // grow towards it. Without a valid header the next message cannot be found, so broken_
        // stays set and later calls return at once.
        if (std::memcmp(header, magic, magicSize) != 0 || length > maxPayload) {
            broken_ = true;
            pending_.clear();
            read.broken = true;
            return read;
        }
        // With 20 bytes there and a length of 11, 6 < 11 leaves the message waiting; at 25 bytes
        // it is taken.
        if (pending_.size() - at - headerSize < qsizetype(length))
            break;
        const QByteArray payload = pending_.mid(at + headerSize, qsizetype(length));
        at += headerSize + qsizetype(length);
        if (type == subscribeType) {
            const bool success = QJsonDocument::fromJson(payload).object().value(QLatin1String("success")).toBool();
            (success ? read.subscribed : read.refused) = true;
        } else if (type == bindingEventType) {
            const QString command = SwayBindingEvents::command(payload);
            if (!command.isEmpty())
                read.commands << command;
        }
    }
    // Finished messages are removed in one step after the loop, so an unfinished one now starts at
    // 0.
    pending_.remove(0, at);
    return read;
}
