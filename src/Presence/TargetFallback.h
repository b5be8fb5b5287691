#pragma once

#include "Presence/PasteTarget.h"
#include "Presence/SSHSession.h"
#include "Presence/TargetServer.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <optional>

// The paste target when the front window's title is unknown (a Wayland desktop that does not
// tell it): pure, over plain values. With a title the choice is WindowTarget::resolve's.
namespace TargetFallback {

struct Facts {
    std::optional<QString> windowClass; // the front application, when the desktop tells it
    std::optional<QString> title;    // nothing: unknown
    // The server that an ssh child of the front window's process goes to (found through its
    // process id); nothing when there is no pid, no such child or no such server.
    std::optional<QUuid> processServer;
    QList<TargetServer> servers;
    QStringList localPatterns;
    QStringList terminalClasses;
    std::optional<QUuid> defaultServerID;
    // The servers that the local ssh sessions go to, one entry a session (unlisted hosts left out).
    QList<QUuid> sessionServers;
    std::optional<QUuid> lastPastedServer;
};

// Which rule decided; the toast names the server when it was the last one pasted to.
enum class Step {
    title,         // the title is known: today's rules
    processTree,   // the front terminal's own ssh child
    notTerminal,   // the application is known and is not a listed terminal
    noServer,      // no server at all: the local path
    onlyReady,     // the only ready server
    onlySession,   // the one server the local ssh sessions go to
    lastPasted,    // the last server pasted to
    askUser,       // none of them: the panel opens to pick
};

struct Choice {
    Step step = Step::askUser;
    std::optional<PasteTarget> target; // nothing for askUser

    bool operator==(const Choice&) const = default;
};

// In this order: a known title goes by WindowTarget::resolve; else the process tree's server;
// a known application that is no listed terminal refuses; no servers at all gives the local
// path; the only ready server; the only server that the local ssh sessions go to (however many
// sessions go there); the last server pasted to, while it is listed; else ask the user.
Choice choose(const Facts& facts);

// The servers that ssh sessions go to, one entry a session that one matches: the first server
// whose host, or one of whose keywords, is the session's host (case-insensitive), as smart mode
// matches them.
QList<QUuid> serversOf(const QList<SSHSession>& sessions, const QList<TargetServer>& servers);
// The one server of the list, however often it is named; nothing when it is empty or names two.
std::optional<QUuid> onlyOne(const QList<QUuid>& ids);

} // namespace TargetFallback
