#pragma once

#include "Core/ServerAddress.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace PasswordLogin {

// Where a password login goes: the login name, the host as the user gave it, the port when
// one was given, and the jump-host words of the shared ssh option set ("-J" and the jump
// host, or none).
struct Target {
    QString user;
    QString host;
    std::optional<int> port;
    QStringList jumpArguments;

    // The address's host and port with the login name to use and the jump-host words.
    static Target of(const ServerAddress& address, const QString& user, const QStringList& jumpArguments)
    {
        return Target{user, address.host, address.port, jumpArguments};
    }
};

} // namespace PasswordLogin
