#pragma once

#include "Servers/FailureSummary.h"
#include "Servers/ProbeOutcome.h"
#include "Servers/UserSsh.h"
#include "Core/ServerAddress.h"
#include "Core/CancelToken.h"
#include "Core/TaskScope.h"
#include "Platform/CommandResult.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

// Finds a login name with which the user's own ssh access already works on a server: the
// user's keys and ~/.ssh/config, never a password or a prompt.
namespace Connector {

struct Report {
    bool ok = false;
    std::optional<QString> user;
    std::optional<QString> hostname; // as the server printed it, when fit to show
    std::optional<FailureSummary> failure;
    QStringList triedUsers;
    QMap<QString, ProbeOutcome> perUser;
    double elapsed = 0;

    bool operator==(const Report&) const = default;
};

// Runs one ssh child with these arguments and no standard input; blocks until it has ended.
using RunFunction = std::function<CommandResult(const QStringList& arguments, double timeoutSeconds,
                                                const CancelToken& cancel)>;

// What a probe reads from its surroundings; every member is given (systemContext() for the
// program's own).
struct ProbeContext {
    RunFunction run;
    // Where the login name that the user's configuration gives the host is found.
    UserSsh userSsh;
    QString localUser;
    QString appKnownHosts;
};
// The system ssh client `sshProgram` through ChildProcess, the user's ssh configuration
// `sshConfigPath` (read by SSHConfigLookup and by `sshProgram -G`), the login name of this
// process's user and the program's own known hosts.
ProbeContext systemContext(const QString& sshProgram, const QString& sshConfigPath, const QString& localUser,
                           const QString& appKnownHosts);

// The probe's command: a marker line, then the server's host name.
QString probeCommand();

// Blocking; run it on the WaitPool. The first candidate runs alone; after its answer the next
// two together, then one more whenever one ends (at most four). Each try runs on the WaitPool
// too, while the probe lends it its place there. A network or host-key answer ends the probe
// at once; otherwise the earliest candidate that works wins. Tries still running at the
// decision are cancelled and awaited. Cancelling the scope cancels the tries at once (their
// tokens are linked to it). The scope's time-out is each try's.
Report probe(const ServerAddress& address, const std::optional<QString>& knownUser,
             const std::optional<QString>& proxyJump, const TaskScope& scope, const ProbeContext& context);

QStringList probeArguments(const ServerAddress& address, const QString& user, const QString& appKnownHosts,
                           const std::optional<QString>& proxyJump);
// Nothing, or "-J" and the jump host in its normalised form (IPv6 in brackets).
QStringList jumpArguments(const std::optional<QString>& proxyJump);

} // namespace Connector
