#pragma once

#include "Servers/ConnectContext.h"
#include "Servers/FlowScope.h"
#include "Core/FlowResult.h"
#include "Servers/InstallScript.h"
#include "Transfer/PasswordLoginFailure.h"
#include "Transfer/PasswordLoginSecret.h"
#include "Storage/Server.h"
#include "Core/CancelToken.h"

#include <QMap>
#include <QString>
#include <QStringList>

// The server scripts that run once under the user's own login, not through the program key:
// the uninstall and the AI tools' rule blocks. Blocking; run them on the WaitPool. None of
// them changes the server record: the caller applies what they report.
namespace ConnectFlow {

// The error of a password login that did not run its script: wrongPassword for a refused
// password, else its description ("密码登录失败" when it has none).
FlowError loginError(const PasswordLogin::Failure& failure);

// Runs a rendered script on the server and hands back its standard output: with `password`
// (not empty) through the password login (90 s), else over the user's own access (60 s).
FlowResult<QString> runServerScript(const Server& server, const QString& script, PasswordLogin::Secret password,
                                    const FlowScope& scope);

// Brings the rule blocks on the server in line with `wanted` (tool keys): one "install" run
// for the missing ones, then one "uninstall" run for the unwanted ones. Tool key -> whether
// its block is in place now.
FlowResult<QMap<QString, bool>> applyRules(const Server& server, const QStringList& wanted,
                                           PasswordLogin::Secret password, const FlowScope& scope);

// Takes the program key's line (found by the key in `publicLine`) off the server and, with
// `purgeDirectory`, the remote directory the install created.
FlowResult<InstallScript::UninstallResult> uninstall(const Server& server, bool purgeDirectory,
                                                     PasswordLogin::Secret password, const QString& publicLine,
                                                     const FlowScope& scope);

// The pure reading of an own-access script run: exit 0 gives the output; a refused key login
// (on the first non-empty line of standard error) a needsPassword error; else the script's
// failure reason or the detail.
FlowResult<QString> scriptRunResult(const CommandResult& result);

} // namespace ConnectFlow
