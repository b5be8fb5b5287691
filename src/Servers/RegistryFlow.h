#pragma once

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

// The server work that the registry starts, handed to it at construction: SystemRegistryFlow
// runs the real connect flow and server scripts; logic tests hand the registry fakes. Every
// call blocks and runs on the WaitPool, never on the main thread; calls may come from several
// threads at once.
class RegistryFlow {
public:
    // Called by a running connect each time it enters a stage, from any thread.
    using StageFunction = std::function<void(ConnectFlow::Stage)>;

    virtual ~RegistryFlow() = default;

    // One connect of `server` (password empty: none). Cancelling `cancel` ends it soon; its
    // outcome is then dropped.
    virtual ConnectFlow::Outcome connect(const Server& server, const std::optional<QString>& knownUser,
                                         PasswordLogin::Secret password, const QList<Server>& allServers,
                                         const StageFunction& onStage, const CancelToken& cancel) = 0;
    // Takes the program key's line (and, with `purge`, the remote directory) off the server,
    // over the user's own access or, with a password, through the password login.
    virtual FlowResult<InstallScript::UninstallResult> uninstall(const Server& server, bool purge,
                                                                 PasswordLogin::Secret password) = 0;
    // Brings the rule blocks in line with `wanted`: tool key -> whether its block is in place.
    virtual FlowResult<QMap<QString, bool>> applyRules(const Server& server, const QStringList& wanted,
                                                       PasswordLogin::Secret password) = 0;
    // Ends the shared ssh connection of `server` as this record describes it, if one is up,
    // whatever the generated configuration holds by then (the record may be removed or edited).
    virtual void closeSharedConnection(const Server& server) = 0;
    // Rewrites the generated ssh configuration for the whole list (the user's ssh is asked what
    // it makes of each server). The error text, or nothing.
    virtual std::optional<QString> writeSshConfig(const QList<Server>& servers) = 0;
};
