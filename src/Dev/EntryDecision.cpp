/*
 * Picks the launch action from plain flags: the first test settles every normal start, so agent
 * and fresh matter only for a bundle with others and no override.
 */
#include "Dev/EntryDecision.h"

#include "App/LaunchManager.h"

namespace EntryDecision {

Action decide(bool bundle, bool override, bool others, bool agent, bool fresh)
{
    if (!bundle || override || !others)
        return Action::start;
    return agent || fresh ? Action::handOff : Action::showMainWindow;
}

bool markerFresh(const std::optional<QDateTime>& modified, const QDateTime& now)
{
    return modified && modified->isValid() && LaunchManager::isFresh(*modified, now);
}

} // namespace EntryDecision
