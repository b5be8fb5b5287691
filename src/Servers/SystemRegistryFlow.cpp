/*
 * Carries out the registry's server work by passing each call on to the connect flow, the server
 * scripts or the ssh configuration code. The context is fixed at construction and shared by the
 * calls, and no result is kept here. connect alone takes a cancel token from its caller.
 */
#include "Servers/SystemRegistryFlow.h"

#include "Servers/ConnectFlow.h"
#include "Servers/SSHConfigTargets.h"
#include "Servers/ServerScripts.h"
#include "Transfer/ChildProcess.h"
#include "Transfer/SSHKey.h"

SystemRegistryFlow::SystemRegistryFlow(ConnectFlow::Context context, std::function<QString()> machineName)
    : context_(std::move(context)), machineName_(std::move(machineName))
{
}

std::shared_ptr<SystemRegistryFlow> SystemRegistryFlow::forAccount(const LocalSystem& local, const DataLayout& layout)
{
    // local.hostName is handed on as a callable without being called; connect calls it when it
    // needs the name for the key's comment.
    return std::make_shared<SystemRegistryFlow>(
        ConnectFlow::systemContext(ChildProcess::ssh().executable(), local.homeDirectory + QStringLiteral("/.ssh/config"),
                                   local.loginName, layout),
        local.hostName);
}

ConnectFlow::Outcome SystemRegistryFlow::connect(const Server& server, const std::optional<QString>& knownUser,
                                                 PasswordLogin::Secret password, const QList<Server>& allServers,
                                                 const StageFunction& onStage, const CancelToken& cancel)
{
    return ConnectFlow::run({server, knownUser, allServers, SSHKey::comment(machineName_())}, std::move(password), onStage,
                            {context_, cancel, ConnectFlow::defaultLog});
}

FlowResult<InstallScript::UninstallResult> SystemRegistryFlow::uninstall(const Server& server, bool purge,
                                                                         PasswordLogin::Secret password)
{
    // The line to take off is found by the program key itself, whatever comment it carries.
    const auto publicLine = SSHKey::publicLine(context_.layout.programKey());
    // Without the public key there is no way to tell which line to take off, so the call ends
    // before anything is run on the server.
    if (!publicLine)
        return FlowError{QStringLiteral("找不到本机公钥")};
    // The fresh token is not handed to the caller, so an uninstall cannot be cancelled from
    // outside; its script run is bounded by its own time-out.
    return ConnectFlow::uninstall(server, purge, std::move(password), *publicLine,
                                  {context_, CancelToken(), ConnectFlow::defaultLog});
}

FlowResult<QMap<QString, bool>> SystemRegistryFlow::applyRules(const Server& server, const QStringList& wanted,
                                                               PasswordLogin::Secret password)
{
    return ConnectFlow::applyRules(server, wanted, std::move(password), {context_, CancelToken(), ConnectFlow::defaultLog});
}

void SystemRegistryFlow::closeSharedConnection(const Server& server)
{
    SSHConfigTargets::closeSharedConnectionOf(server, context_.userSsh, context_.layout, ChildProcess::ssh());
}

std::optional<QString> SystemRegistryFlow::writeSshConfig(const QList<Server>& servers)
{
    return SSHConfigTargets::write(servers, context_.userSsh, context_.layout, CancelToken());
}
