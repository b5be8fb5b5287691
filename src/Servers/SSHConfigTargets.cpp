/*
 * Builds the configuration blocks that SSHConfig writes or uses to close a shared connection. For
 * each record with a login name, blocks() asks the user's ssh and lets fromDump() turn the answer
 * into a block; without an answer it falls back to resolved(), which applies the Host blocks of
 * the configuration file. write() and closeSharedConnectionOf() both go through blocks(), so they
 * work from the same reading of a record.
 */
#include "Servers/SSHConfigTargets.h"

#include "Core/JumpHost.h"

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
            // Both characters are consumed at once, so "%%h" becomes the literal "%h" and not the
            // host. With the host web, "%h.lan" becomes "web.lan"; a "%" at the very end stays.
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

// Out of range or not a number: 0, which SSHConfig refuses with a log line.
int portOf(qint64 value)
{
    return value >= 1 && value <= 65535 ? static_cast<int>(value) : 0;
}

} // namespace

SSHConfig::Block fromDump(const Server& server, const SSHConfigDump& dump, const QString& userSshProgram)
{
    SSHConfig::Block block{server, {}, {}};
    if (const std::optional<QString> hostName = dump.value(u"hostname"))
        block.server.host = *hostName;
    if (const std::optional<QString> port = dump.value(u"port")) {
        bool number = false;
        const qint64 value = port->toLongLong(&number);
        block.server.port = number ? portOf(value) : 0;
    }
    // A stored jump host goes first, as "-J" does; ssh prints no "proxyjump" without one.
    const std::optional<QString> jumps = dump.value(u"proxyjump");
    if (JumpHost::read(server.proxyJump).kind == JumpHost::Kind::none && jumps
        && jumps->compare(QLatin1String("none"), Qt::CaseInsensitive) != 0) {
        // "a,b" gives two hops in the order ssh printed them. The ssh program is set only together
        // with hops, so a block that keeps the record's own jump host has none.
        for (const QString& hop : jumps->split(u','))
            block.userJumps.append(JumpHost::read(hop));
        block.userSsh = userSshProgram;
    }
    return block;
}

Server resolved(const Server& server, const SSHConfigLookup& userConfig)
{
    const SSHConfigLookup::Resolved found = userConfig.resolve(server.host);
    Server target = server;
    if (found.hostName)
        target.host = expandHostName(*found.hostName, server.host);
    // 22 counts as no port typed: a configured 2222 replaces it, while a typed 2200 stays.
    // blocks() follows the same rule when it builds the arguments for ssh.
    if (server.port == 22 && found.port)
        target.port = portOf(*found.port);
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

QList<SSHConfig::Block> blocks(const QList<Server>& servers, const UserSsh& userSsh, const CancelToken& cancel)
{
    QList<SSHConfig::Block> found;
    found.reserve(servers.size());
    std::optional<SSHConfigLookup> file;
    for (const Server& server : servers) {
        // A record without a login name gets no block: nothing to ask.
        if (!server.user || server.user->isEmpty()) {
            found.append(SSHConfig::Block{server, {}, {}});
            continue;
        }
        const QStringList arguments = UserSsh::arguments(
            server.host, server.port == 22 ? std::nullopt : std::optional<int>(server.port), server.user);
        if (const std::optional<SSHConfigDump> dump = userSsh.dump(arguments, cancel)) {
            found.append(fromDump(server, *dump, userSsh.program));
            continue;
        }
        // Read at most once a call, and only when ssh has given no answer for some record.
        if (!file)
            file = SSHConfigLookup::load(userSsh.configFile);
        // The file reading knows no jump hosts, so this block carries only those stored in the
        // record.
        found.append(SSHConfig::Block{resolved(server, *file), {}, {}});
    }
    return found;
}

std::optional<QString> write(const QList<Server>& servers, const UserSsh& userSsh, const DataLayout& layout,
                             const CancelToken& cancel)
{
    return SSHConfig::writeBlocks(blocks(servers, userSsh, cancel), layout);
}

std::optional<CommandResult> closeSharedConnectionOf(const Server& record, const UserSsh& userSsh,
                                                     const DataLayout& layout, const ChildProcess& runner)
{
    // blocks() appends one entry for each record, in order, whichever way it is found, so first()
    // has an element here.
    const QList<SSHConfig::Block> block = blocks({record}, userSsh, CancelToken());
    return SSHConfig::closeSharedConnectionOf(block.first(), layout, runner);
}

} // namespace SSHConfigTargets
