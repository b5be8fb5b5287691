#include "Servers/RegistryFlow.h"

#include "Transfer/ReceiverClient.h"

// Placeholder until the connect flow is in this tree: every remote step fails plainly.
RegistryFlow RegistryFlow::system()
{
    RegistryFlow flow;
    flow.connect = [](const Server&, const std::optional<QString>&, PasswordLogin::Secret, const QList<Server>&,
                      const StageFunction&, const CancelToken&) {
        ConnectFlow::Outcome outcome;
        outcome.message = QStringLiteral("连接流程不可用");
        return outcome;
    };
    flow.uninstall = [](const Server&, bool, PasswordLogin::Secret) -> FlowResult<InstallScript::UninstallResult> {
        return FlowError{QStringLiteral("连接流程不可用")};
    };
    flow.applyRules = [](const Server&, const QStringList&, PasswordLogin::Secret) -> FlowResult<QMap<QString, bool>> {
        return FlowError{QStringLiteral("连接流程不可用")};
    };
    flow.closeSharedConnection = [](const Server& server) { ReceiverClient().closeSharedConnection(server); };
    return flow;
}
