#include "Servers/ServerRegistry.h"

#include "Storage/Log.h"
#include "Storage/StateStore.h"

ServerRegistry::ServerRegistry(StateStore& stateStore, QObject* parent)
    : QObject(parent), stateStore_(stateStore), servers_(stateStore.state.servers)
{
    for (const Server& server : std::as_const(servers_))
        status_.insert(server.id, Status::unknown());
}

void ServerRegistry::setInputError(std::optional<QString> message)
{
    if (inputError_ == message)
        return;
    inputError_ = std::move(message);
    Q_EMIT inputErrorChanged();
}

QList<Server> ServerRegistry::activeOf(const QList<Server>& servers)
{
    QList<Server> active;
    for (const Server& server : servers) {
        if (server.enabled && server.setup.keyInstalled)
            active.append(server);
    }
    return active;
}

QList<Server> ServerRegistry::activeServers() const
{
    return activeOf(servers_);
}

std::optional<Server> ServerRegistry::server(const QUuid& id) const
{
    for (const Server& server : servers_) {
        if (server.id == id)
            return server;
    }
    return std::nullopt;
}

void ServerRegistry::setEnabled(const QUuid& id, bool enabled)
{
    for (Server& server : servers_) {
        if (server.id != id)
            continue;
        server.enabled = enabled;
        persist();
        Log::write(server.host + QStringLiteral(" 同步") + (enabled ? QStringLiteral("开") : QStringLiteral("关")));
        Q_EMIT serversChanged();
        return;
    }
}

void ServerRegistry::persist()
{
    stateStore_.state.servers = servers_;
    stateStore_.save();
}
