#include "Servers/ConnectContext.h"

#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHOptions.h"
#include "Transfer/SSHRunner.h"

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
    context.ownSsh = [sshProgram](const QStringList& arguments, const QByteArray& input, double timeout,
                                  const CancelToken& cancel) {
        return SSHRunner(sshProgram).run(arguments, input, timeout, cancel);
    };
    context.passwordLogin = [sshProgram](const PasswordLogin::Target& target, PasswordLogin::Secret password,
                                         const QByteArray& script, double timeout, const CancelToken& cancel,
                                         const LogFunction& log) {
        return PasswordLogin::runScript(target, std::move(password), script, timeout, cancel,
                                        log ? log : LogFunction(PasswordLogin::defaultLog),
                                        sshProgram);
    };
    Connector::ProbeContext probeContext = Connector::defaultContext();
    probeContext.sshConfigPath = userSshConfig;
    probeContext.run = [sshProgram](const QStringList& arguments, double timeout, const CancelToken& cancel) {
        return SSHRunner(sshProgram).run(arguments, std::nullopt, timeout, cancel);
    };
    context.probe = [probeContext](const ServerAddress& address, const std::optional<QString>& proxyJump,
                                   double timeout, const LogFunction& log, const CancelToken& cancel) {
        return Connector::probe(address, std::nullopt, proxyJump, timeout, log, cancel, probeContext);
    };
    context.ping = [](const Server& server, double timeout, const CancelToken& cancel) {
        return ReceiverClient().ping(server, timeout, cancel, /*freshConnection=*/true);
    };
    context.restrictionTest = [](const Server& server, double timeout, const CancelToken& cancel) {
        // A shared connection would carry whatever restriction it was opened with.
        const QStringList arguments = SSHOptions::unshared(SSHConfig::arguments(
            server, ReceiverProtocol::restrictionTestCommand(), ReceiverClient::defaultConfigPath()));
        return SSHRunner().run(arguments, ReceiverProtocol::restrictionTestInput(), timeout, cancel);
    };
    context.userSshConfig = userSshConfig;
    return context;
}

} // namespace ConnectFlow
