#include "Servers/SSHConfigTargets.h"

#include "Transfer/SSHConfig.h"

namespace SSHConfigTargets {
namespace {

// HostName takes two tokens: "%h" (the host as typed) and "%%". Any other "%" stays and the
// address rules refuse it.
QString expandHostName(const QString& value, const QString& host)
{
    QString expanded;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == u'%' && i + 1 < value.size()) {
            const QChar next = value.at(i + 1);
            if (next == u'h' || next == u'%') {
                expanded += next == u'h' ? host : QStringLiteral("%");
                ++i;
                continue;
            }
        }
        expanded += value.at(i);
    }
    return expanded;
}

} // namespace

Server resolved(const Server& server, const SSHConfigLookup& userConfig)
{
    const SSHConfigLookup::Resolved found = userConfig.resolve(server.host);
    Server target = server;
    if (found.hostName)
        target.host = expandHostName(*found.hostName, server.host);
    if (server.port == 22 && found.port) {
        // Out of range: 0, which SSHConfig refuses with a log line.
        target.port = *found.port >= 1 && *found.port <= 65535 ? static_cast<int>(*found.port) : 0;
    }
    return target;
}

QList<Server> resolved(const QList<Server>& servers, const SSHConfigLookup& userConfig)
{
    QList<Server> targets;
    targets.reserve(servers.size());
    for (const Server& server : servers)
        targets.append(resolved(server, userConfig));
    return targets;
}

std::optional<QString> write(const QList<Server>& servers, const QString& userSshConfig, const DataLayout& layout)
{
    return SSHConfig::write(resolved(servers, SSHConfigLookup::load(userSshConfig)), layout);
}

std::optional<CommandResult> closeSharedConnectionOf(const Server& record, const QString& userSshConfig,
                                                     const DataLayout& layout, const ChildProcess& runner)
{
    return SSHConfig::closeSharedConnectionOf(resolved(record, SSHConfigLookup::load(userSshConfig)), layout, runner);
}

} // namespace SSHConfigTargets
