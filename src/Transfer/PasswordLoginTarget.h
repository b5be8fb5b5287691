#pragma once

#include "Core/JumpHost.h"
#include "Core/ServerAddress.h"

#include <QString>
#include <optional>

namespace PasswordLogin {

// Where a password login goes: the login name, the host as the user gave it, the port when
// one was given, and the jump host as JumpHost::read reads it (one that does not read is left
// out, as everywhere else).
struct Target {
    QString user;
    QString host;
    std::optional<int> port;
    JumpHost jump;

    // The address's host and port with the login name to use and the stored jump host.
    static Target of(const ServerAddress& address, const QString& user, const std::optional<QString>& proxyJump)
    {
        return Target{user, address.host, address.port, JumpHost::read(proxyJump)};
    }
};

} // namespace PasswordLogin
