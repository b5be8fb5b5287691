#pragma once

#include "Transfer/PasswordLoginFailure.h"

#include <QString>

#include <variant>

namespace PasswordLogin {

// The outcome of one login: the output printed after the password (ready line and script
// output) or a Failure. It never holds the password.
class Result {
public:
    static Result success(const QString& output) { return Result(output); }
    static Result failed(const Failure& failure) { return Result(failure); }
    Result(const Failure& failure) : value_(failure) {}

    bool ok() const { return std::holds_alternative<QString>(value_); }
    // The output; empty for a failure.
    QString output() const { return ok() ? std::get<QString>(value_) : QString(); }
    // The failure; only valid when !ok().
    const Failure& failure() const { return std::get<Failure>(value_); }

    bool operator==(const Result&) const = default;

private:
    explicit Result(const QString& output) : value_(output) {}

    std::variant<QString, Failure> value_;
};

} // namespace PasswordLogin
