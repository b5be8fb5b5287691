#pragma once

#include <QString>

// The failure of a server operation: what kind it is, for callers to decide by, and one final
// user-facing Chinese message that they may show unchanged.
struct FlowError {
    enum class Kind {
        failed,        // the message says why
        needsPassword, // the server refused the user's own ssh access: ask for the login password
                       // and repeat the operation with it
        wrongPassword, // a password login was refused
    };

    QString message;
    Kind kind = Kind::failed;

    QString description() const { return message; }

    bool operator==(const FlowError&) const = default;
};
