#pragma once

#include "Transfer/PasswordLoginCommand.h"
#include "Transfer/PasswordLoginFailure.h"
#include "Transfer/PasswordLoginResult.h"
#include "Transfer/PasswordLoginSecret.h"
#include "Transfer/PasswordLoginTarget.h"
#include "Transfer/SSHConfigDump.h"
#include "Core/TaskScope.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Runs a server-side script over ssh for a server that is reached only with a password: ssh
// runs on a pseudo-terminal of its own, the destination's password prompt is answered once,
// and after the remote side prints the ready marker the script is streamed into the remote
// bash. The password is typed once and never logged, stored or returned.
namespace PasswordLogin {

inline constexpr char readyMarker[] = "YENDAR_READY";
inline constexpr char defaultProgram[] = "/usr/bin/ssh";

// Forwards to Log::write.
void defaultLog(const QString& line);

// Blocking. Builds the arguments (`appKnownHosts`: the program's own file, DataLayout::knownHosts),
// learns from `program -G` which host name ssh will print in its prompt, then runs drive().
// Callers run it on the wait pool with a timeout of 90 s.
Result runScript(const Target& target, Secret password, const QByteArray& script, const TaskScope& scope,
                 const QString& appKnownHosts, const QString& program = QString::fromLatin1(defaultProgram));

// The ssh arguments: options, port, the way through the jump host, "--", user@host and the
// remote command. The jump host is reached by `program` itself, quietly
// (SSHOptions::quietJumpArguments): a jump host's banner or question never reaches the
// terminal on which the destination's prompt is answered.
QStringList arguments(const Target& target, qint64 scriptBytes, const QString& appKnownHosts,
                      const QString& program = QString::fromLatin1(defaultProgram));
QStringList arguments(const ServerAddress& address, const QString& user, qint64 scriptBytes,
                      const QString& appKnownHosts, const std::optional<QString>& proxyJump,
                      const QString& program = QString::fromLatin1(defaultProgram));
// "echo YENDAR_READY; head -c <scriptBytes> | bash"
QString remoteCommand(qint64 scriptBytes);

// What ssh will print as the host in its prompts for these arguments, as `program -G` tells
// (an alias with a HostName, a HostKeyAlias, canonical names); nothing when it cannot tell
// within 5 s or the scope's limit. Runs through ChildProcess, so a cancel ends it at once.
QStringList lookUpPromptHosts(const QString& program, const QStringList& arguments, const TaskScope& scope);

// Runs the command on a raw pseudo-terminal and answers the first prompt that asks its user
// at one of its host names for a password; any other prompt ends the login. Blocks for at
// most the scope's time-out; its cancel ends it at once. The password is wiped once typed and
// always before returning. The end is logged to the scope.
Result drive(const Command& command, Secret& password, const QByteArray& payload, const TaskScope& scope);

// --- pure rules, for drive() and its tests -------------------------------------------------

enum class Prompt {
    none,        // not a prompt
    destination, // the destination's password prompt: "<user>@<host>'s password:" or "(<user>@<host>) ..."
    other,       // any other prompt: another host's password (a jump host), or a question that is not a password
};

// Reads one line of output; `ended` tells whether its line feed has arrived. ssh prints a prompt
// without one and waits, so only an unfinished line that ends the output read so far can be a
// prompt; a finished line is output, whatever it says. The destination's prompt must start the
// line, and every prompt on it must be the destination's.
Prompt classifyPrompt(const QString& line, bool ended, const QString& user,
                      const QStringList& hostNames);
// Text that means the host key did not verify.
bool mentionsHostKeyFailure(const QString& text);
// The failure for output that ended without the script having run.
Failure endFailure(bool passwordSent, const QString& output);
// The host names in `ssh -G` output ("hostname", "hostkeyalias") that ssh prints in prompts.
QStringList promptHostNames(const SSHConfigDump& dump);
QStringList promptHostNames(const QString& configDump);

} // namespace PasswordLogin
