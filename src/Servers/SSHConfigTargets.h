#pragma once

#include "Servers/SSHConfigLookup.h"
#include "Storage/Server.h"
#include "Platform/CommandResult.h"

#include <QList>
#include <QString>

#include <optional>

class ChildProcess;
class DataLayout;

// Where the program's own ssh configuration sends each server. The user's own ssh (probe,
// install, scripts) reaches a typed host through ~/.ssh/config, where an alias may stand for
// another HostName and Port; the generated file replaces that configuration, so each block
// gets what the user's file gives the host. A port other than 22 was typed with the address
// and wins, as "-p" does for the user's ssh. The values found are checked again by
// SSHConfig like every stored one: a HostName that fails the address rules gives no block.
namespace SSHConfigTargets {

// Pure. The record with host and port as the user's ssh would reach them; everything else
// as it was.
Server resolved(const Server& server, const SSHConfigLookup& userConfig);
QList<Server> resolved(const QList<Server>& servers, const SSHConfigLookup& userConfig);

// SSHConfig::write and SSHConfig::closeSharedConnectionOf over the resolved records, with
// the user's configuration read from `userSshConfig`.
std::optional<QString> write(const QList<Server>& servers, const QString& userSshConfig, const DataLayout& layout);
std::optional<CommandResult> closeSharedConnectionOf(const Server& record, const QString& userSshConfig,
                                                     const DataLayout& layout, const ChildProcess& runner);

} // namespace SSHConfigTargets
