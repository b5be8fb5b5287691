/*
 * Binds the registry's server work to the connect flow, the server scripts and the ssh
 * configuration. Each callable captures its own copy of the context, or of its userSshConfig, and
 * so holds no reference to the caller's object. The key comment, the public key and the data
 * directory are looked up inside the calls, so a run uses what is current when it starts.
 */
#include "Servers/RegistryFlow.h"

#include "Core/LocalSystem.h"
#include "Servers/ConnectFlow.h"
#include "Servers/ServerScripts.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Servers/SSHConfigTargets.h"
#include "Transfer/SSHKey.h"
#include "Transfer/SSHRunner.h"


namespace {

// Names this machine by its current name, so it is taken when each task starts.
QString keyComment()
{
    return SSHKey::comment(LocalSystem::hostName());
}

} // namespace

RegistryFlow RegistryFlow::system(const ConnectFlow::Context& context)
{
    RegistryFlow flow;
    flow.connect = [context](const Server& server, const std::optional<QString>& knownUser,
                             PasswordLogin::Secret password, const QList<Server>& allServers,
                             const StageFunction& onStage, const CancelToken& cancel) {
        // The password is moved onward, so this lambda must not read it after the call.
        return ConnectFlow::run(server, knownUser, std::move(password), allServers, keyComment(), onStage,
                                ConnectFlow::defaultLog, cancel, context);
    };
    flow.uninstall = [context](const Server& server, bool purge,
                               PasswordLogin::Secret password) -> FlowResult<InstallScript::UninstallResult> {
        // The line to take off is found by the program key itself, whatever comment it carries.
        const auto publicLine = SSHKey::publicLine(DataLayout(Paths::dataDirectory()).programKey());
        // Without the public key there is nothing to find the line by, so this fails before the
        // uninstall flow is entered.
        if (!publicLine)
            return FlowError{QStringLiteral("找不到本机公钥")};
        return ConnectFlow::uninstall(server, purge, std::move(password), *publicLine, ConnectFlow::defaultLog,
                                      CancelToken(), context);
    };
    flow.applyRules = [context](const Server& server, const QStringList& wanted, PasswordLogin::Secret password) {
        // The token is created here and handed to nobody else, so the registry has no way to
        // cancel this run.
        return ConnectFlow::applyRules(server, wanted, std::move(password), ConnectFlow::defaultLog, CancelToken(),
                                       context);
    };
    flow.closeSharedConnection = [userConfig = context.userSshConfig](const Server& server) {
        SSHConfigTargets::closeSharedConnectionOf(server, userConfig, Paths::dataDirectory(), SSHRunner());
    };
    flow.writeSshConfig = [userConfig = context.userSshConfig](const QList<Server>& servers) {
        return SSHConfigTargets::write(servers, userConfig, DataLayout(Paths::dataDirectory()).sshConfig());
    };
    return flow;
}
