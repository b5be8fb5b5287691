/*
 * Builds the set of functions through which the connect flow reaches ssh and the server. The
 * login, probe and install side runs the given ssh program with the user's access, while ping and
 * restriction test go through the generated configuration. Each function takes its time-out and
 * cancel token from the scope passed at the call, so one context serves steps of different
 * lengths.
 */
#include "Servers/ConnectContext.h"

#include "Storage/Log.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHOptions.h"
#include "Transfer/ChildProcess.h"

namespace ConnectFlow {

void defaultLog(const QString& line)
{
    Log::write(line);
}

QString jumpHostMessage()
{
    return QStringLiteral("跳板写法：user@host 或 user@host:端口");
}

Context systemContext(const QString& sshProgram, const QString& userSshConfig, const QString& localUser,
                      const DataLayout& layout)
{
    Context context;
    context.layout = layout;
    // Captured by value, here and below, because the context outlives this call's arguments.
    context.ownSsh = [sshProgram](const QStringList& arguments, const QByteArray& input, const TaskScope& scope) {
        return ChildProcess(sshProgram).run(arguments, input, scope.timeoutSeconds, scope.cancel);
    };
    context.passwordLogin = [sshProgram, knownHosts = layout.knownHosts()](const PasswordLogin::Target& target,
                                                                           PasswordLogin::Secret password,
                                                                           const QByteArray& script,
                                                                           const TaskScope& scope) {
        // The scope is const, so a copy takes the default log when the caller gave none.
        TaskScope logged = scope;
        if (!logged.log)
            logged.log = PasswordLogin::defaultLog;
        return PasswordLogin::runScript(target, std::move(password), script, logged, knownHosts, sshProgram);
    };
    const Connector::ProbeContext probeContext =
        Connector::systemContext(sshProgram, userSshConfig, localUser, layout.knownHosts());
    context.probe = [probeContext](const ServerAddress& address, const std::optional<QString>& proxyJump,
                                   const TaskScope& scope) {
        return Connector::probe(address, std::nullopt, proxyJump, scope, probeContext);
    };
    // Only the path is captured: FlowRun::check writes the configuration file before it calls ping
    // or the restriction test. The own connection makes the ping log in afresh, so it shows
    // whether the key works now.
    context.ping = [config = layout.sshConfig()](const Server& server, const TaskScope& scope) {
        return ReceiverClient(config).ping(server, scope.timeoutSeconds, scope.cancel, ReceiverClient::Connection::own);
    };
    context.restrictionTest = [config = layout.sshConfig()](const Server& server, const TaskScope& scope) {
        // A shared connection would carry whatever restriction it was opened with.
        const QStringList arguments = SSHOptions::unshared(
            SSHConfig::arguments(server, ReceiverProtocol::restrictionTestCommand(), config));
        // The result goes back raw; classifyRestriction judges it from the output and exit status.
        return ChildProcess::ssh().run(arguments, ReceiverProtocol::restrictionTestInput(), scope.timeoutSeconds,
                                       scope.cancel);
    };
    context.userSsh = UserSsh::of(sshProgram, userSshConfig);
    return context;
}

} // namespace ConnectFlow
