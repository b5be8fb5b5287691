#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <utility>
#include <vector>

// Reads the user's own ssh client configuration for one question: which User, HostName and
// Port would its Host blocks give a host as typed. Follows the client's Host rules (wildcards,
// negation, case-insensitive, first value wins); Match blocks are recognised only so their
// settings are not applied; nothing else is read and no Include is followed. Never fails.
struct SSHConfigLookup {
    struct Block {
        QStringList patterns;
        bool isMatch = false;
        std::optional<QString> user;
        std::optional<QString> hostName;
        std::optional<long long> port;

        bool operator==(const Block&) const = default;
    };

    struct Resolved {
        std::optional<QString> user;
        std::optional<QString> hostName;
        std::optional<long long> port;

        bool operator==(const Resolved&) const = default;
    };

    std::vector<Block> blocks;

    bool operator==(const SSHConfigLookup&) const = default;

    // A missing, unreadable or non-UTF-8 file reads as empty.
    static SSHConfigLookup load(const QString& path);
    static SSHConfigLookup fromText(const QString& text);

    Resolved resolve(const QString& host) const;

    static bool wildcardMatch(const QString& pattern, const QString& host);
    static std::pair<QString, QString> splitKeyValue(const QString& line);
    static QStringList splitArgs(const QString& value);
};
