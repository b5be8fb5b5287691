#pragma once

#include <QString>
#include <optional>

// A server address as the user pastes it: "[user@]host[:port]", "[user@][v6]:port", an
// ssh:// link or a whole "ssh ..." command line. Pure values and checks, callable anywhere.
struct ServerAddress {
    std::optional<QString> user;
    QString host; // IPv6 without brackets
    std::optional<int> port;

    struct ParseError {
        enum class Kind { badHost, badPort, badUser, empty };
        Kind kind = Kind::empty;
        QString detail;

        // The user-facing text: the kind's prefix and the detail.
        QString errorDescription() const;
        bool operator==(const ParseError&) const = default;
    };

    struct ParseResult;

    static ParseResult parse(const QString& text);
    // Nothing when the name is acceptable, else a badUser error.
    static std::optional<ParseError> validateUser(const QString& user);
    // Nothing when the host is acceptable, else a badHost error. Also the check that stored
    // records get again before they reach an ssh configuration.
    static std::optional<ParseError> validateHost(const QString& host);
    // Nothing for 1 to 65535, else a badPort error.
    static std::optional<ParseError> validatePort(qlonglong port);
    static bool isIPv4(const QString& text);
    static bool isIPv6(const QString& text);

    // "[user@]host[:port]" with an IPv6 host in brackets: the form ssh reads back unchanged.
    QString normalized() const;

    bool operator==(const ServerAddress&) const = default;
};

// Either an address or the reason it was refused.
struct ServerAddress::ParseResult {
    std::optional<ServerAddress> address;
    std::optional<ParseError> error;
    bool ok() const { return address.has_value(); }
};
