#pragma once

#include "Servers/ConnectContext.h"
#include "Servers/RegistryFlow.h"

// The registry's server work as the program does it: the connect flow, the server scripts, the
// generated ssh configuration and `ssh -O exit`, all reaching outside through `context`.
class SystemRegistryFlow : public RegistryFlow {
public:
    explicit SystemRegistryFlow(ConnectFlow::Context context);

    ConnectFlow::Outcome connect(const Server& server, const std::optional<QString>& knownUser,
                                 PasswordLogin::Secret password, const QList<Server>& allServers,
                                 const StageFunction& onStage, const CancelToken& cancel) override;
    FlowResult<InstallScript::UninstallResult> uninstall(const Server& server, bool purge,
                                                         PasswordLogin::Secret password) override;
    FlowResult<QMap<QString, bool>> applyRules(const Server& server, const QStringList& wanted,
                                               PasswordLogin::Secret password) override;
    void closeSharedConnection(const Server& server) override;
    std::optional<QString> writeSshConfig(const QList<Server>& servers) override;

private:
    const ConnectFlow::Context context_;
};
