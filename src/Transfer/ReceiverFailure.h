#pragma once

#include <QString>
#include <optional>

// Why a receiver request failed: a kind that callers decide by, and the final Chinese message
// that they show or record unchanged.
struct ReceiverFailure {
    enum class Kind {
        receiver,   // the receiver answered "err <code>" (or the name was refused before any ssh)
        timeOut,    // the request ran into its time-out
        keyRefused, // the server refused the program key (revoked?)
        hostKey,    // the server's host key did not match
        other,      // anything else: no answer, an answer that does not read, a cancelled run
    };

    Kind kind = Kind::other;
    QString message;
    // receiver: the receiver's error code.
    std::optional<QString> code;

    static ReceiverFailure receiver(const QString& code, const QString& message)
    {
        return {Kind::receiver, message, code};
    }
    static ReceiverFailure of(Kind kind, const QString& message) { return {kind, message, std::nullopt}; }

    bool operator==(const ReceiverFailure&) const = default;
};
