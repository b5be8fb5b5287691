#pragma once

#include "Storage/Server.h"

#include <QString>

#include <variant>

// What removing a server hands back to its caller.
class RemoveResult {
public:
    struct Done {
        QString text; // shown to the user
        bool operator==(const Done&) const = default;
    };
    // The server side was not cleaned with the user's own access: ask for the login
    // password and uninstall with it, this record and this flag.
    struct NeedsPassword {
        Server server;
        bool purge = false;
        bool operator==(const NeedsPassword&) const = default;
    };
    using Value = std::variant<Done, NeedsPassword>;

    RemoveResult(Value value) : value_(std::move(value)) {}
    static RemoveResult done(QString text) { return RemoveResult(Done{std::move(text)}); }
    static RemoveResult needsPassword(Server server, bool purge)
    {
        return RemoveResult(NeedsPassword{std::move(server), purge});
    }

    const Value& value() const { return value_; }
    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    bool operator==(const RemoveResult&) const = default;

private:
    Value value_;
};
