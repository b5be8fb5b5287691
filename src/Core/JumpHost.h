#pragma once

#include "Core/ServerAddress.h"

#include <QString>
#include <optional>

// A server's stored jump host, read once by one rule for everyone who uses it (the generated
// ssh configuration, the probe, the installs and scripts, the password login): blanks cut from
// both ends; nothing left means no jump host; otherwise it must parse as an address.
struct JumpHost {
    enum class Kind { none, valid, invalid };

    Kind kind = Kind::none;
    // valid: "[user@]host[:port]", an IPv6 host in brackets, as ssh reads it back.
    QString normalized;
    // invalid: why it does not parse.
    std::optional<ServerAddress::ParseError> error;

    static JumpHost read(const std::optional<QString>& stored);

    bool operator==(const JumpHost&) const = default;
};
