#pragma once

#include "Core/FlowError.h"

#include <utility>
#include <variant>

// A server operation's answer: a value or a FlowError. Operations return it instead of
// throwing.
template <typename T>
class FlowResult {
public:
    FlowResult(T value) : value_(std::move(value)) {}
    FlowResult(FlowError error) : value_(std::move(error)) {}

    bool ok() const { return std::holds_alternative<T>(value_); }
    // Only valid when ok().
    const T& value() const { return std::get<T>(value_); }
    // Only valid when !ok().
    const FlowError& error() const { return std::get<FlowError>(value_); }

    bool operator==(const FlowResult&) const = default;

private:
    std::variant<T, FlowError> value_;
};
