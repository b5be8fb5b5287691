#pragma once

#include "Core/FlowResult.h"
#include "Servers/InstallScript.h"
#include "Core/ServerAddress.h"
#include "Servers/RemoveResult.h"
#include "Storage/Server.h"

#include <QDateTime>
#include <QMap>
#include <QString>
#include <QStringList>

// The registry's pure decisions and texts: new records, what an edit changes, and what the
// user reads after a removal, a revocation or a rule-block change.
namespace RegistryRules {

// A server added from a parsed address: named after its host, port 22 when none was given,
// enabled, nothing set up yet.
Server newServer(const ServerAddress& address, const QString& remoteDir, const QDateTime& now);
// "添加服务器 [user@]host:port".
QString addedLogLine(const Server& server);

// The edit changes how the server is reached: login name, port, jump host or remote directory.
// The key must then be installed and the directory found again.
bool connectionChanged(const Server& listed, const Server& edited);
// Whether an open shared connection no longer fits the edited record (the host counts too).
bool sharedConnectionStale(const Server& listed, const Server& edited);

// "已吊销 N 行钥匙", and "，服务器上的目录已清掉" when the directory went too.
QString revokedText(const InstallScript::UninstallResult& result);
// Whether the server may hold the program's key line or receiver: an install was reported
// (a failed check after it leaves the key marked not installed, not the line gone), or a
// connect of it is past its probe. Only then does a removal run the server-side clean-up.
bool mayHoldServerSide(const Server& server, bool connectPastProbe);
// "已移除…" only for what the server confirmed; a failure other than a refused login is
// unconfirmed.
RemoveResult removeResult(const FlowResult<InstallScript::UninstallResult>& result,
                                          const Server& removed, bool purge);
RemoveResult uninstallWithPasswordResult(const FlowResult<InstallScript::UninstallResult>& result,
                                         const Server& removed, bool purge);

// The rule blocks after a run that reported `reported`, in the fixed tool order; unknown keys
// are dropped.
QStringList mergedRuleBlocks(const QStringList& current, const QMap<QString, bool>& reported);
// "规则块已写入：claude、codex", or "规则块已全部卸载" when none is in place.
QString rulesText(const QMap<QString, bool>& reported);

} // namespace RegistryRules
