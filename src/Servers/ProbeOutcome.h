#pragma once

#include <QString>
#include <optional>

// The reading of one probe child.
struct ProbeOutcome {
    enum class Kind {
        Success,    // logged in; hostName is what the server printed after the marker
        Network,    // unreachable or timed out; message says which
        HostKey,    // the host key did not verify
        Other,      // anything else, with a message
        AuthDenied, // every key refused for this login name
    };

    Kind kind = Kind::Other;
    QString message;
    std::optional<QString> hostName;

    static ProbeOutcome success(std::optional<QString> hostName) { return {Kind::Success, {}, std::move(hostName)}; }
    static ProbeOutcome network(const QString& message) { return {Kind::Network, message, {}}; }
    static ProbeOutcome hostKey(const QString& message) { return {Kind::HostKey, message, {}}; }
    static ProbeOutcome other(const QString& message) { return {Kind::Other, message, {}}; }
    static ProbeOutcome authDenied() { return {Kind::AuthDenied, {}, {}}; }

    // "通了（host）", the message, or "钥匙不对".
    QString brief() const;

    bool operator==(const ProbeOutcome&) const = default;
};
