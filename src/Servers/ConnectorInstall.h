#pragma once

#include "Core/FlowResult.h"
#include "Servers/FlowScope.h"
#include "Servers/InstallScript.h"
#include "Core/ServerAddress.h"
#include "Platform/CommandResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// The install of the server side over the user's own ssh access, with the probe's options.
namespace Connector {

// Blocking. Renders install.sh (from the scope's scripts) for `params` and pipes it into bash
// on the server over the user's own access (the scope's ownSsh, 90 s).
FlowResult<InstallScript::Result> install(const ServerAddress& address, const InstallScript::Params& params,
                                          const std::optional<QString>& proxyJump,
                                          const ConnectFlow::FlowScope& scope);

// The probe's ssh arguments for `user` at the address, ending in "-- user@host" and the remote
// command "head -c <scriptBytes> | bash", which hands exactly the script's bytes to bash.
QStringList scriptArguments(const ServerAddress& address, const QString& user, qint64 scriptBytes,
                            const QString& appKnownHosts, const std::optional<QString>& proxyJump);

// What ssh said about a failed run: "已取消" for a cancelled one, else the first non-empty line
// of standard error, else "退出码 <status>".
QString failureDetail(const CommandResult& result);

// The reading of a key-path install run, first rule that applies: a result line with exit
// status 0, a failure line, the time-out, the detail (120 characters at most).
FlowResult<InstallScript::Result> installResult(const CommandResult& result);

} // namespace Connector
