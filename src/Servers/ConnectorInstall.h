#pragma once

#include "Core/FlowResult.h"
#include "Servers/InstallScript.h"
#include "Core/ServerAddress.h"
#include "Core/CancelToken.h"
#include "Core/LogFunction.h"
#include "Transfer/CommandResult.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// The install of the server side over the user's own ssh access, with the probe's options.
namespace Connector {

using ScriptRunFunction = std::function<CommandResult(const QStringList& arguments, const QByteArray& input,
                                                      double timeoutSeconds, const CancelToken& cancel)>;

// Blocking. Renders install.sh for `base`, `publicLine` and `comment` and pipes it into bash on
// the server (90 s). `run` is the ssh runner of the user's own access.
FlowResult<InstallScript::Result> install(const ServerAddress& address, const QString& base,
                                          const QString& publicLine, const QString& comment,
                                          const std::optional<QString>& proxyJump,
                                          const LogFunction& log,
                                          const CancelToken& cancel, const ScriptRunFunction& run);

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
