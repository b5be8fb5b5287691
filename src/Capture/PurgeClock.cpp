#include "Capture/PurgeClock.h"

#include <cstdlib>

namespace PurgeClock {

std::optional<Doubt> doubt(const std::optional<QDateTime>& newestRecord, const std::optional<Moment>& lastRun,
                           const Moment& now)
{
    if (newestRecord) {
        const qint64 ahead = now.wall.msecsTo(*newestRecord);
        if (ahead > toleranceMs)
            return Doubt{Doubt::Kind::recordsAhead, ahead};
    }
    if (lastRun) {
        // A suspend stops the monotonic clock too: a sleep of more than a day also waits a run.
        const qint64 moved = lastRun->wall.msecsTo(now.wall) - now.msecsSince(*lastRun);
        if (std::llabs(moved) > toleranceMs)
            return Doubt{Doubt::Kind::clockMoved, moved};
        return std::nullopt;
    }
    // At start nothing tells a clock far ahead from a long pause: one run later it is known.
    if (newestRecord) {
        const qint64 since = newestRecord->msecsTo(now.wall);
        if (since > toleranceMs)
            return Doubt{Doubt::Kind::sinceRecords, since};
    }
    return std::nullopt;
}

} // namespace PurgeClock
