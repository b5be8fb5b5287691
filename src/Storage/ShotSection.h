#pragma once

#include "Storage/Shot.h"

#include <QList>
#include <QString>

#include <optional>

// The shot store's part of the state file: the shots, the last hash and the selection.
struct ShotSection {
    QList<Shot> shots; // oldest first
    std::optional<QString> lastHash;
    // The shot picked in the panel: its number, as older files keep it, and its file name,
    // which tells it from a shot of another day with the same number.
    std::optional<int> selected;
    std::optional<QString> selectedName;

    bool operator==(const ShotSection&) const = default;
};
