#pragma once

#include "Core/Moment.h"

#include <QDateTime>

#include <optional>

// Whether the wall clock can be trusted to delete shots by their age. A clock far ahead would
// make every shot look old: the local clean-up then skips its age pass (the size limit still
// holds) and tries again at its next run.
namespace PurgeClock {

// More than this between what the records, or the monotonic clock, say and the wall clock.
inline constexpr qint64 toleranceMs = 24LL * 3600 * 1000;

struct Doubt {
    enum class Kind {
        recordsAhead, // the newest shot on record lies ahead of the clock
        clockMoved,   // the wall clock moved unlike the monotonic one since the last clean-up
        sinceRecords, // the first clean-up of a run, long after the newest shot on record
    };
    Kind kind;
    qint64 ms; // by how much; negative for a clock set back
    bool operator==(const Doubt&) const = default;
};

// `newestRecord`: the newest shot time on record, if any; `lastRun`: the last clean-up of this
// run, done or skipped. Nothing: the age pass may run.
std::optional<Doubt> doubt(const std::optional<QDateTime>& newestRecord, const std::optional<Moment>& lastRun,
                           const Moment& now);

} // namespace PurgeClock
