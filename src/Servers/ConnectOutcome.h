#pragma once

#include "Servers/ConnectStage.h"
#include "Servers/ServerUpdate.h"

#include <QString>

namespace ConnectFlow {

// The answer of one connect. It never holds a password.
struct Outcome {
    ServerUpdate update;           // what the connect learnt; apply it to the stored record
    bool ok = false;               // the receiver answered and the key proved restricted
    QString message;               // "已连接", else the final failure text
    bool needsCredentials = false; // offer the login-name and password form
    Stage stage = Stage::probing;  // where the connect ended (checking on success)
    // The key opened a shell and its line could not be taken off the server: keyInstalled
    // stays set so that removing the server still runs the uninstall, but nothing may be sent
    // to this server.
    bool unrestrictedKeyLeft = false;

    bool operator==(const Outcome&) const = default;
};

} // namespace ConnectFlow
