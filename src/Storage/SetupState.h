#pragma once

#include "Storage/ProbeRecord.h"

#include <QDateTime>
#include <QJsonObject>
#include <QString>
#include <QStringList>

#include <optional>

// What the connect flow learnt and installed on a server.
struct SetupState {
    std::optional<int> receiverVersion;
    bool keyInstalled = false;                // only servers with this set receive uploads
    std::optional<QString> remoteDirAbsolute; // remote shot paths are formed from it
    QStringList ruleBlocks;                   // AI tools whose rule block is installed
    std::optional<QDateTime> lastPing;
    std::optional<ProbeRecord> lastProbe;     // a bad record reads as absent

    bool operator==(const SetupState&) const = default;

    // Tolerant: each key keeps its default when missing, null or mistyped. A remote directory
    // that is not a simple absolute path is dropped (it would reach remote paths and the typed
    // text) and named in `dropped`.
    static SetupState fromJson(const QJsonObject& object, QStringList* dropped = nullptr);
    QJsonObject toJson() const;
};
