#include "Servers/SystemRegistryFlow.h"

#include "Core/LocalSystem.h"
#include "Servers/ConnectFlow.h"
#include "Servers/SSHConfigTargets.h"
#include "Servers/ServerScripts.h"
#include "Transfer/ChildProcess.h"
#include "Transfer/SSHKey.h"

namespace {

// Names this machine by its current name, so it is taken when each task starts.
QString keyComment()
{
    return SSHKey::comment(LocalSystem::hostName());
}

} // namespace

SystemRegistryFlow::SystemRegistryFlow(ConnectFlow::Context context) : context_(std::move(context)) {}

ConnectFlow::Outcome SystemRegistryFlow::connect(const Server& server, const std::optional<QString>& knownUser,
                                                 PasswordLogin::Secret password, const QList<Server>& allServers,
                                                 const StageFunction& onStage, const CancelToken& cancel)
{
    return ConnectFlow::run({server, knownUser, allServers, keyComment()}, std::move(password), onStage,
                            {context_, cancel, ConnectFlow::defaultLog});
}

FlowResult<InstallScript::UninstallResult> SystemRegistryFlow::uninstall(const Server& server, bool purge,
                                                                         PasswordLogin::Secret password)
{
    // The line to take off is found by the program key itself, whatever comment it carries.
    const auto publicLine = SSHKey::publicLine(context_.layout.programKey());
    if (!publicLine)
        return FlowError{QStringLiteral("找不到本机公钥")};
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
    SSHConfigTargets::closeSharedConnectionOf(server, context_.userSshConfig, context_.layout.directory(),
                                              ChildProcess::ssh());
}

std::optional<QString> SystemRegistryFlow::writeSshConfig(const QList<Server>& servers)
{
    return SSHConfigTargets::write(servers, context_.userSshConfig, context_.layout.sshConfig());
}
