#include "Servers/ConnectContext.h"

#include "Storage/Log.h"
#include "Storage/Paths.h"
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

Context systemContext(const QString& sshProgram, const QString& userSshConfig)
{
    Context context;
    context.ownSsh = [sshProgram](const QStringList& arguments, const QByteArray& input, const TaskScope& scope) {
        return ChildProcess(sshProgram).run(arguments, input, scope.timeoutSeconds, scope.cancel);
    };
    context.passwordLogin = [sshProgram](const PasswordLogin::Target& target, PasswordLogin::Secret password,
                                         const QByteArray& script, const TaskScope& scope) {
        TaskScope logged = scope;
        if (!logged.log)
            logged.log = PasswordLogin::defaultLog;
        return PasswordLogin::runScript(target, std::move(password), script, logged, sshProgram);
    };
    const Connector::ProbeContext probeContext = Connector::systemContext(sshProgram, userSshConfig);
    context.probe = [probeContext](const ServerAddress& address, const std::optional<QString>& proxyJump,
                                   const TaskScope& scope) {
        return Connector::probe(address, std::nullopt, proxyJump, scope, probeContext);
    };
    context.ping = [](const Server& server, const TaskScope& scope) {
        return ReceiverClient().ping(server, scope.timeoutSeconds, scope.cancel, ReceiverClient::Connection::own);
    };
    context.restrictionTest = [](const Server& server, const TaskScope& scope) {
        // A shared connection would carry whatever restriction it was opened with.
        const QStringList arguments = SSHOptions::unshared(SSHConfig::arguments(
            server, ReceiverProtocol::restrictionTestCommand(), ReceiverClient::defaultConfigPath()));
        return ChildProcess::ssh().run(arguments, ReceiverProtocol::restrictionTestInput(), scope.timeoutSeconds,
                                       scope.cancel);
    };
    context.userSshConfig = userSshConfig;
    return context;
}

} // namespace ConnectFlow
