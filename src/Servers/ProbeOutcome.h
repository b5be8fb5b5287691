#pragma once

#include <QString>
#include <optional>

// The reading of one probe child.
struct ProbeOutcome {
    enum class Kind {
        success,    // logged in; hostName is what the server printed after the marker
        network,    // unreachable or timed out; message says which
        hostKey,    // the host key did not verify
        other,      // anything else, with a message
        authDenied, // every key refused for this login name
    };

    Kind kind = Kind::other;
    QString message;
    std::optional<QString> hostName;

    static ProbeOutcome success(std::optional<QString> hostName) { return {Kind::success, {}, std::move(hostName)}; }
    static ProbeOutcome network(const QString& message) { return {Kind::network, message, {}}; }
    static ProbeOutcome hostKey(const QString& message) { return {Kind::hostKey, message, {}}; }
    static ProbeOutcome other(const QString& message) { return {Kind::other, message, {}}; }
    static ProbeOutcome authDenied() { return {Kind::authDenied, {}, {}}; }

    // "通了（host）", the message, or "钥匙不对".
    QString brief() const;

    bool operator==(const ProbeOutcome&) const = default;
};
