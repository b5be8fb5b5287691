#pragma once

#include "Core/LogFunction.h"
#include "Servers/Connector.h"
#include "Servers/EmbeddedScripts.h"
#include "Servers/UserSsh.h"
#include "Transfer/PasswordLogin.h"
#include "Core/ServerAddress.h"
#include "Storage/DataLayout.h"
#include "Storage/Server.h"
#include "Core/CancelToken.h"
#include "Core/TaskScope.h"
#include "Platform/CommandResult.h"
#include "Transfer/ReceiverClient.h"
#include "Transfer/ReceiverProtocol.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace ConnectFlow {

// Forwards to Log::write.
void defaultLog(const QString& line);

// Why a server whose stored jump host does not read is not reached at all.
QString jumpHostMessage(); // "跳板写法：user@host 或 user@host:端口"

// What the connect flow and the server scripts reach outside themselves. Every member is set
// by systemContext(); logic tests replace single members.
struct Context {
    // One ssh child over the user's own access (probe options), fed `input`; blocking.
    std::function<CommandResult(const QStringList& arguments, const QByteArray& input, const TaskScope& scope)> ownSsh;
    // A password login running `script` (PasswordLogin::runScript).
    std::function<PasswordLogin::Result(const PasswordLogin::Target& target, PasswordLogin::Secret password,
                                        const QByteArray& script, const TaskScope& scope)>
        passwordLogin;
    // The login-name probe (Connector::probe).
    std::function<Connector::Report(const ServerAddress& address, const std::optional<QString>& proxyJump,
                                    const TaskScope& scope)>
        probe;
    // The receiver's ping through the program key, bypassing any shared connection.
    std::function<ReceiverClient::Outcome<ReceiverProtocol::Ping>(const Server& server, const TaskScope& scope)> ping;
    // The restriction test's raw run, on a connection of its own.
    std::function<CommandResult(const Server& server, const TaskScope& scope)> restrictionTest;
    // The server-side scripts that go out (install, uninstall, rule blocks).
    EmbeddedScripts scripts;
    // The user's own ssh client and its configuration: what the generated configuration takes
    // an alias's HostName, Port and jump hosts from.
    UserSsh userSsh;
    // The program's data folder: its key, its known hosts, the generated configuration.
    DataLayout layout{QString()};
};

// The real thing. `sshProgram` runs the user's own ssh access (the probe, the installs and the
// scripts, the password login, `ssh -G`); `userSshConfig` is the configuration that program reads;
// `localUser` the login name the probe tries among its candidates.
Context systemContext(const QString& sshProgram, const QString& userSshConfig, const QString& localUser,
                      const DataLayout& layout);

} // namespace ConnectFlow
