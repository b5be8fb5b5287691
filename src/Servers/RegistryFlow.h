#pragma once

#include "Servers/ConnectContext.h"
#include "Servers/ConnectOutcome.h"
#include "Servers/ConnectStage.h"
#include "Core/FlowResult.h"
#include "Servers/InstallScript.h"
#include "Transfer/PasswordLoginSecret.h"
#include "Storage/Server.h"
#include "Core/CancelToken.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The server work that the registry starts. Every member but writeSshConfig blocks and runs on
// the WaitPool, never on the main thread. system() binds the real connect flow and server scripts; logic tests hand
// the registry fakes.
struct RegistryFlow {
    // Called by a running connect each time it enters a stage, from any thread.
    using StageFunction = std::function<void(ConnectFlow::Stage)>;

    // One connect of `server` (password empty: none). Cancelling `cancel` ends it soon; its
    // outcome is then dropped.
    std::function<ConnectFlow::Outcome(const Server& server, const std::optional<QString>& knownUser,
                                       PasswordLogin::Secret password, const QList<Server>& allServers,
                                       const StageFunction& onStage, const CancelToken& cancel)>
        connect;
    // Takes the program key's line (and, with `purge`, the remote directory) off the server,
    // over the user's own access or, with a password, through the password login.
    std::function<FlowResult<InstallScript::UninstallResult>(const Server& server, bool purge,
                                                             PasswordLogin::Secret password)>
        uninstall;
    // Brings the rule blocks in line with `wanted`: tool key -> whether its block is in place.
    std::function<FlowResult<QMap<QString, bool>>(const Server& server, const QStringList& wanted,
                                                  PasswordLogin::Secret password)>
        applyRules;
    // Ends the shared ssh connection of `server` as this record describes it, if one is up,
    // whatever the generated configuration holds by then (the record may be removed or edited).
    std::function<void(const Server& server)> closeSharedConnection;
    // Rewrites the generated ssh configuration for the whole list (the one member that runs on
    // the main thread: a small file read and an atomic write). The error text, or nothing.
    std::function<std::optional<QString>(const QList<Server>& servers)> writeSshConfig;

    // The real flow; `context` points the user's own ssh access elsewhere (tests).
    static RegistryFlow system(const ConnectFlow::Context& context);
};
