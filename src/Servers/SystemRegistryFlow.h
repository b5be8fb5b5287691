#pragma once

#include "Servers/ConnectContext.h"
#include "Core/LocalSystem.h"
#include "Servers/RegistryFlow.h"

#include <functional>
#include <memory>

// The registry's server work as the program does it: the connect flow, the server scripts, the
// generated ssh configuration and `ssh -O exit`, all reaching outside through `context`. The
// program key's comment names the machine by `machineName`, asked as each connect starts.
class SystemRegistryFlow : public RegistryFlow {
public:
    SystemRegistryFlow(ConnectFlow::Context context, std::function<QString()> machineName);
    // The program's: the system ssh client over the account's ~/.ssh/config (where ssh reads it,
    // whatever $HOME says), its login name and the machine's name, in the layout's data folder.
    static std::shared_ptr<SystemRegistryFlow> forAccount(const LocalSystem& local, const DataLayout& layout);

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
    const std::function<QString()> machineName_;
};
