#pragma once

#include "Servers/SSHConfigLookup.h"
#include "Servers/UserSsh.h"
#include "Storage/Server.h"
#include "Platform/CommandResult.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHConfigDump.h"

#include <QList>
#include <QString>

#include <optional>

class ChildProcess;
class DataLayout;

// Where the program's own ssh configuration sends each server. The user's own ssh (probe,
// install, scripts) reaches a typed host through the user's configuration, where an alias may
// stand for another HostName and Port and lie behind jump hosts; the generated file replaces
// that configuration, so each block gets what the user's ssh makes of the host, as `ssh -G`
// tells (Include, Match and every file read as ssh reads them). A port other than 22 was typed
// with the address and wins, as "-p" does for the user's ssh. Every value found is outside
// input and checked by SSHConfig like a stored one: a HostName, Port or jump host that fails
// the address rules gives no block.
namespace SSHConfigTargets {

// Pure. The block for the record from what `ssh -G` printed for it (UserSsh::arguments of its
// host, its port when not 22 and its login name): the HostName and Port ssh would connect to
// and, unless the record has a jump host of its own, the jump hosts the user's configuration
// puts before it, reached by `userSshProgram`. Everything else as the record has it.
SSHConfig::Block fromDump(const Server& server, const SSHConfigDump& dump, const QString& userSshProgram);

// Pure. The record with the HostName and Port that the configuration file's Host blocks give
// it (SSHConfigLookup): the reading when ssh gives no answer.
Server resolved(const Server& server, const SSHConfigLookup& userConfig);
QList<Server> resolved(const QList<Server>& servers, const SSHConfigLookup& userConfig);

// Blocking (one `ssh -G` a server with a login name; run it on the WaitPool). The blocks of
// the records as the user's ssh reaches them.
QList<SSHConfig::Block> blocks(const QList<Server>& servers, const UserSsh& userSsh, const CancelToken& cancel);

// SSHConfig::write and SSHConfig::closeSharedConnectionOf over those blocks. Blocking.
std::optional<QString> write(const QList<Server>& servers, const UserSsh& userSsh, const DataLayout& layout,
                             const CancelToken& cancel);
std::optional<CommandResult> closeSharedConnectionOf(const Server& record, const UserSsh& userSsh,
                                                     const DataLayout& layout, const ChildProcess& runner);

} // namespace SSHConfigTargets
