#pragma once

#include <QString>

// The failure of a server operation: one final user-facing Chinese message that callers may
// show unchanged (after removing a password marker, see ConnectFlow::needsPasswordMarker).
struct FlowError {
    QString message;

    QString description() const { return message; }

    bool operator==(const FlowError&) const = default;
};
