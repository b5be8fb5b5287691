/*
 * Decides where a paste goes by trying kinds of evidence in a fixed order and stopping at the
 * first that settles it. A known window title hands the whole decision to WindowTarget. Without
 * one, choose goes through the process tree, the window class, the enabled servers, the open
 * sessions and the last paste, and leaves the rest to the user.
 */
#include "Presence/TargetFallback.h"

#include "Presence/WindowTarget.h"

namespace TargetFallback {

namespace {

bool listed(const QList<TargetServer>& servers, const QUuid& id)
{
    for (const TargetServer& server : servers) {
        if (server.id == id)
            return true;
    }
    return false;
}

Choice server(Step step, const QUuid& id)
{
    return {step, PasteTarget::toServer(id)};
}

} // namespace

Choice choose(const Facts& facts)
{
    if (facts.title) {
        return {Step::title, WindowTarget::resolve(facts.windowClass, *facts.title, facts.servers, facts.localPatterns,
                                                   facts.terminalClasses, facts.defaultServerID)};
    }
    // Tried before the window class, so a listed server found here wins even when the class is no
    // terminal's.
    if (facts.processServer && listed(facts.servers, *facts.processServer))
        return server(Step::processTree, *facts.processServer);
    // An unknown class rules nothing out and the search goes on.
    if (facts.windowClass && !facts.terminalClasses.contains(*facts.windowClass, Qt::CaseSensitive))
        return {Step::notTerminal, PasteTarget::notTerminal()};
    if (facts.servers.isEmpty())
        return {Step::noServer, PasteTarget::noServer()};

    std::optional<QUuid> ready;
    int readyCount = 0;
    for (const TargetServer& candidate : facts.servers) {
        if (candidate.enabled) {
            ready = candidate.id;
            ++readyCount;
        }
    }
    // ready holds the last enabled server, so it means something only when the count is 1.
    if (readyCount == 1)
        return server(Step::onlyReady, *ready);

    QList<QUuid> sessions;
    // Unlisted ids go first, so they cannot make the answer ambiguous: A, X, A with X unlisted
    // still gives A.
    for (const QUuid& id : facts.sessionServers) {
        if (listed(facts.servers, id))
            sessions.append(id);
    }
    if (const std::optional<QUuid> session = onlyOne(sessions))
        return server(Step::onlySession, *session);

    if (facts.lastPastedServer && listed(facts.servers, *facts.lastPastedServer))
        return server(Step::lastPasted, *facts.lastPastedServer);
    return {Step::askUser, std::nullopt};
}

QList<QUuid> serversOf(const QList<SSHSession>& sessions, const QList<TargetServer>& servers)
{
    QList<QUuid> ids;
    for (const SSHSession& session : sessions) {
        for (const TargetServer& candidate : servers) {
            if (candidate.host.compare(session.host, Qt::CaseInsensitive) == 0
                || candidate.keywords.contains(session.host, Qt::CaseInsensitive)) {
                ids.append(candidate.id);
                // The first matching server wins, so a session adds at most one id.
                break;
            }
        }
    }
    return ids;
}

// Repeats count as one: A, A gives A, while A, B gives none.
std::optional<QUuid> onlyOne(const QList<QUuid>& ids)
{
    if (ids.isEmpty())
        return std::nullopt;
    for (const QUuid& id : ids) {
        if (id != ids.first())
            return std::nullopt;
    }
    return ids.first();
}

} // namespace TargetFallback
