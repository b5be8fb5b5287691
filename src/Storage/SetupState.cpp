/*
 * Converts what is known about a server's setup to and from JSON. Reading starts from a default
 * record and lets each usable key replace its field; the remote directory then has to pass a check
 * of its own. Unset optionals are not written, so they come back unset.
 */
#include "Storage/SetupState.h"

#include "Core/RemoteDirectory.h"
#include "Storage/Json.h"

#include <QJsonArray>

SetupState SetupState::fromJson(const QJsonObject& o, QStringList* dropped)
{
    SetupState s;
    using namespace Json;
    take(o, QLatin1String("receiverVersion"), s.receiverVersion, toInt);
    take(o, QLatin1String("keyInstalled"), s.keyInstalled, toBool);
    take(o, QLatin1String("remoteDirAbsolute"), s.remoteDirAbsolute, toString);
    // take() has only seen that the value is a string; a relative path gets that far and is
    // refused here.
    if (s.remoteDirAbsolute && !RemoteDirectory::isValidAbsolute(*s.remoteDirAbsolute)) {
        // Unknown again: the next connect installs and learns it anew.
        s.remoteDirAbsolute.reset();
        if (dropped)
            dropped->append(QStringLiteral("远程目录"));
    }
    take(o, QLatin1String("ruleBlocks"), s.ruleBlocks, toStringList);
    take(o, QLatin1String("lastPing"), s.lastPing, toDate);
    s.lastProbe = ProbeRecord::fromJson(o.value(QLatin1String("lastProbe")));
    return s;
}

QJsonObject SetupState::toJson() const
{
    // These two have no unset state, so they are written even when false or empty.
    QJsonObject o{
        {QStringLiteral("keyInstalled"), keyInstalled},
        {QStringLiteral("ruleBlocks"), QJsonArray::fromStringList(ruleBlocks)},
    };
    if (receiverVersion)
        o.insert(QStringLiteral("receiverVersion"), *receiverVersion);
    if (remoteDirAbsolute)
        o.insert(QStringLiteral("remoteDirAbsolute"), *remoteDirAbsolute);
    if (lastPing)
        o.insert(QStringLiteral("lastPing"), Json::formatDate(*lastPing));
    if (lastProbe)
        o.insert(QStringLiteral("lastProbe"), lastProbe->toJson());
    return o;
}
