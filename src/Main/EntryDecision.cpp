/*
 * Pure functions that turn start facts, a folder path or two times into an answer; nothing here
 * looks for or signals another instance.
 */
#include "Main/EntryDecision.h"

#include "App/LaunchManager.h"

#include <QCryptographicHash>

namespace EntryDecision {

Action decide(const StartFacts& facts)
{
    if (!facts.bundle || !facts.othersRunning)
        return Action::start;
    if (facts.testFolder)
        return Action::showMainWindow;
    // The || binds before the ?:, so either fact alone is enough to hand over.
    return facts.byAgent || facts.freshMarker ? Action::handOff : Action::showMainWindow;
}

QString instanceScope(bool override, const QString& dataDirectory)
{
    if (!override)
        return {};
    // The path is hashed as spelled: two spellings of one folder would give two scopes.
    const QByteArray digest = QCryptographicHash::hash(dataDirectory.toUtf8(), QCryptographicHash::Sha256);
    return QLatin1Char('d') + QString::fromLatin1(digest.left(8).toHex());
}

bool markerFresh(const std::optional<QDateTime>& modified, const QDateTime& now)
{
    // The order guards the dereference; a missing or invalid time counts as not fresh.
    return modified && modified->isValid() && LaunchManager::isFresh(*modified, now);
}

} // namespace EntryDecision
