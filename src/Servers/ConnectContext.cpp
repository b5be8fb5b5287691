#include "Servers/ConnectContext.h"

#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHRunner.h"

namespace ConnectFlow {

void defaultLog(const QString& line)
{
    Log::write(line);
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
                                        log ? log : PasswordLogin::LogFunction(PasswordLogin::defaultLog),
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
        QStringList arguments = SSHConfig::arguments(server, ReceiverProtocol::restrictionTestCommand(),
                                                     ReceiverClient::defaultConfigPath());
        // A shared connection would carry whatever restriction it was opened with.
        arguments.insert(2, QStringLiteral("ControlPath=none"));
        arguments.insert(2, QStringLiteral("-o"));
        return SSHRunner().run(arguments, ReceiverProtocol::restrictionTestInput(), timeout, cancel);
    };
    return context;
}

} // namespace ConnectFlow
