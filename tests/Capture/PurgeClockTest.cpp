// When the wall clock is trusted to delete shots by their age, as a table.
#include "Capture/PurgeClock.h"

#include <QTimeZone>

#include <gtest/gtest.h>

namespace {

using Kind = PurgeClock::Doubt::Kind;

// A fixed instant in UTC, so the differences in the table are the same in any time zone and no
// daylight-saving change falls between them.
const QDateTime t0 = QDateTime(QDate(2025, 3, 2), QTime(10, 0), QTimeZone::utc());
constexpr qint64 hour = 3'600'000;

} // namespace

TEST(PurgeClock, DoubtsAClockThatDisagreesWithTheRecordsOrWithTheTimeThatPassed)
{
    struct Case {
        const char* name;
        std::optional<QDateTime> newest;
        std::optional<Moment> lastRun;
        Moment now;
        std::optional<PurgeClock::Doubt> doubt;
    };
    // A moment pairs the wall time with a second reading in milliseconds that stands for the time
    // that passed. A last run at 99 hours therefore means one hour went by, whatever the wall
    // clock says.
    const Moment now{t0, 100 * hour};
    // A move is the wall difference less the time passed: 26 - 1 = 25 hours ahead, or -47 - 1 =
    // -48 when set back. Exactly 24 hours raises no doubt. An old newest shot counts only without
    // a last run: 40 hours pass once both clocks agree.
    const Case cases[] = {
        {"no records, first run", std::nullopt, std::nullopt, now, std::nullopt},
        {"a shot an hour ago", t0.addMSecs(-hour), std::nullopt, now, std::nullopt},
        {"a shot a day ago", t0.addMSecs(-24 * hour), std::nullopt, now, std::nullopt},
        {"first run, a day and a second after the newest shot", t0.addMSecs(-24 * hour - 1000), std::nullopt, now,
         PurgeClock::Doubt{Kind::sinceRecords, 24 * hour + 1000}},
        {"a shot a day ahead", t0.addMSecs(24 * hour), std::nullopt, now, std::nullopt},
        {"a shot more than a day ahead", t0.addMSecs(30 * hour), Moment{t0.addMSecs(-hour), 99 * hour}, now,
         PurgeClock::Doubt{Kind::recordsAhead, 30 * hour}},
        {"an hour since the last run on both clocks", t0.addMSecs(-40 * hour), Moment{t0.addMSecs(-hour), 99 * hour},
         now, std::nullopt},
        {"the wall clock a day and a bit ahead of the time that passed", t0.addMSecs(-hour),
         Moment{t0.addMSecs(-26 * hour), 99 * hour}, now, PurgeClock::Doubt{Kind::clockMoved, 25 * hour}},
        {"the wall clock set back two days", t0.addMSecs(-hour), Moment{t0.addMSecs(47 * hour), 99 * hour}, now,
         PurgeClock::Doubt{Kind::clockMoved, -48 * hour}},
        {"within a day either way", std::nullopt, Moment{t0.addMSecs(-24 * hour), 99 * hour},
         Moment{t0, 100 * hour - 1}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PurgeClock::doubt(c.newest, c.lastRun, c.now), c.doubt) << c.name;
}
