#pragma once

#include "Storage/ProbeRecord.h"
#include "Storage/Server.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace ConnectFlow {

// The fields of a server that a connect owns, each present only when the connect set it.
// Applying it to the record as it is by then keeps whatever the user changed meanwhile (name,
// address fields, switches, rule blocks).
struct ServerUpdate {
    std::optional<QString> user;
    std::optional<QStringList> matchKeywords;
    std::optional<ProbeRecord> lastProbe;
    std::optional<bool> keyInstalled;
    std::optional<int> receiverVersion;
    std::optional<QString> remoteDirAbsolute;
    std::optional<QDateTime> lastPing;

    bool isEmpty() const { return *this == ServerUpdate(); }
    void applyTo(Server& server) const;
    Server appliedTo(Server server) const
    {
        applyTo(server);
        return server;
    }

    bool operator==(const ServerUpdate&) const = default;
};

} // namespace ConnectFlow
