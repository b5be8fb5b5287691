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
    // The server side did not confirm its clean-up (the script failed or the server was not
    // reached): the key line may still be there. The text is shown; the removal stays within
    // reach, as one whose password prompt was cancelled.
    struct Unconfirmed {
        Server server;
        bool purge = false;
        QString text;
        bool operator==(const Unconfirmed&) const = default;
    };
    using Value = std::variant<Done, NeedsPassword, Unconfirmed>;

    RemoveResult(Value value) : value_(std::move(value)) {}
    static RemoveResult done(QString text) { return RemoveResult(Done{std::move(text)}); }
    static RemoveResult needsPassword(Server server, bool purge)
    {
        return RemoveResult(NeedsPassword{std::move(server), purge});
    }
    static RemoveResult unconfirmed(Server server, bool purge, QString text)
    {
        return RemoveResult(Unconfirmed{std::move(server), purge, std::move(text)});
    }

    const Value& value() const { return value_; }
    template <typename Case>
    const Case* as() const { return std::get_if<Case>(&value_); }
    bool operator==(const RemoveResult&) const = default;

private:
    Value value_;
};
