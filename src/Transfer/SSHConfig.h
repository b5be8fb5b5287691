#pragma once

#include "Core/JumpHost.h"
#include "Storage/Server.h"
#include "Platform/CommandResult.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

class ChildProcess;
class DataLayout;

// The program's own ssh client configuration, "ssh_config" in the data directory: one Host
// block per server, our key only, no prompts, no forwarding, strict host keys, and one shared
// connection per server. Receiver commands run as "ssh -F <file> -- <alias> <words>".
//
// Records come from state.json, so each is checked again here before it becomes directives:
// a server whose host, login name, port or jump host fails the address rules gets no block.
namespace SSHConfig {

struct Rendered {
    QString text;
    QStringList skipped; // one log line for each server left out
};

// One server's block as ssh is to reach it: the record with the HostName and Port to connect
// to, its login name and stored jump host; and, when the user's own configuration puts jump
// hosts before the server, those jump hosts, reached by the user's own ssh (`userSsh`) with
// that configuration, as the user's ssh reaches them (a ProxyCommand; a stored jump host wins).
struct Block {
    Server server;
    QList<JumpHost> userJumps;
    QString userSsh;

    bool operator==(const Block&) const = default;
};

// "yendar-" and the server's identifier in lower case.
QString hostAlias(const Server& server);

// controlPathPrefix absent: the control folder is not safe, so nothing is shared.
Rendered renderBlocks(const QList<Block>& blocks, const QString& dataDirectory, const QString& userKnownHosts,
                      const std::optional<QString>& controlPathPrefix);
// The records as they are stored, without jump hosts of the user's.
Rendered render(const QList<Server>& servers, const QString& dataDirectory, const QString& userKnownHosts,
                const std::optional<QString>& controlPathPrefix);
QList<Block> blocksOf(const QList<Server>& servers);

// The reason a server gets no block (a log text), or nothing when its record is fit.
std::optional<QString> problem(const Server& server);
std::optional<QString> problem(const Block& block);

// Writes the layout's file (mode 0600, atomically) for the complete list of servers, sharing
// connections through the layout's control directory when it is safe; logs every server left
// out. Returns the error text when the file could not be written.
std::optional<QString> writeBlocks(const QList<Block>& blocks, const DataLayout& layout);
std::optional<QString> write(const QList<Server>& servers, const DataLayout& layout);

// "-F", config, "--", alias, then the command words unchanged.
QStringList arguments(const Server& server, const QStringList& command, const QString& configPath);

// Asks a server's shared connection, if one is up, to end ("ssh -F <file> -O exit <alias>"),
// after its key was revoked, it was removed or its connection fields changed.
QStringList closeArguments(const Server& server, const QString& configPath);
CommandResult closeSharedConnection(const Server& server, const QString& configPath, const ChildProcess& runner);
// The same for the connection of `record` as it stands, whatever the file holds by the time
// ssh reads it (the server may be gone from it or edited since): the record's own block is
// rendered into a private temporary file in the data folder. Nothing when there is nothing to
// close (no safe control folder, or a record that gets no block). Blocking: run it on the
// WaitPool.
std::optional<CommandResult> closeSharedConnectionOf(const Block& record, const DataLayout& layout,
                                                     const ChildProcess& runner);
std::optional<CommandResult> closeSharedConnectionOf(const Server& record, const DataLayout& layout,
                                                     const ChildProcess& runner);

} // namespace SSHConfig
