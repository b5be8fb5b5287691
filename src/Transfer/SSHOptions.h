#pragma once

#include "Core/JumpHost.h"

#include <QString>
#include <QStringList>
#include <optional>

// The pieces of ssh command lines and configuration values that every ssh caller writes the
// same way: one quoting of paths, one reading of the jump host, one way to bypass a shared
// connection.
namespace SSHOptions {

// "%" doubled: ssh expands "%" tokens in HostName, ProxyJump and its path options.
QString escapePercent(QString text);
// A path as one ssh option or configuration argument: in double quotes (the data directory
// holds a blank), "%" doubled, backslash and double quote escaped.
QString quotedPath(const QString& path);

// A word as a POSIX shell reads it back unchanged: in single quotes, a single quote inside
// written as '\''.
QString shellWord(const QString& word);

// Nothing, or "-J" and the jump host in its normalised form (IPv6 in brackets). A stored jump
// host that does not read as one (JumpHost::read) gives nothing as well; callers that must not
// go without it check JumpHost::read first.
QStringList jumpArguments(const std::optional<QString>& proxyJump);

// Nothing, or "-o" and a ProxyCommand that reaches the jump host with `program` in batch mode
// at log level ERROR, forwarding to the destination's host and port ("-W"): the jump's ssh
// then asks nothing and prints no banner on the terminal of the ssh that starts it. Every word
// goes through shellWord() and has its "%" doubled, so no jump host value changes what runs;
// ssh hands the command to $SHELL, so the caller runs ssh with SHELL=/bin/sh.
QStringList quietJumpArguments(const QString& program, const JumpHost& jump);
// That ProxyCommand's command for a chain of jump hosts, each valid, in the order ssh passes
// them: `program` reaches the last through the others ("-J"), as a ProxyJump list does.
// Nothing for an empty chain or one with a jump host that does not read.
std::optional<QString> quietJumpCommand(const QString& program, const QList<JumpHost>& chain);

// The arguments with "-o ControlPath=none" put before the "--" (options after it would be
// the remote command): the run opens a connection of its own, whatever restriction a shared
// one was opened with.
QStringList unshared(QStringList arguments);

// The arguments with "-o ControlMaster=yes -o ControlPersist=no" put before the "--": the run
// joins no shared connection but is a master of its own for its length, binding its control
// socket where the shared ones bind theirs, so it fails where they would.
QStringList ownMaster(QStringList arguments);

} // namespace SSHOptions
