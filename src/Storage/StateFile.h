#pragma once

#include "Storage/Server.h"
#include "Storage/Shot.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The whole of state.json: the servers (owned by the registry), the shots with the last
// hash and the selection (owned by the shot store) and the server last pasted to (owned by
// the paste controller).
struct StateFile {
    int version = 1; // kept as read, written back unchanged
    QList<Server> servers;
    QList<Shot> shots; // oldest first
    std::optional<QString> lastHash;
    // The shot picked in the panel: its number, as older files keep it, and its file name,
    // which tells it from a shot of another day with the same number.
    std::optional<int> selected;
    std::optional<QString> selectedName;
    // The paste's last resort when the front window's title is unknown; its id may name a
    // server removed since, which the reader passes over.
    std::optional<QUuid> lastPastedServer;

    bool operator==(const StateFile&) const = default;

    // Tolerant per key. One element of "servers" or "shots" that is not an object empties that
    // list; a server whose host or port fails the address rules is left out; every list, server
    // or upload map dropped this way, and every server value Server::fromJson drops, is
    // described in `losses`.
    static StateFile fromJson(const QJsonObject& object, QStringList* losses = nullptr);
    QJsonObject toJson() const;
};
