/*
 * Checks the decisions taken when the program is started while another instance may be running.
 * One table maps the facts of a start to starting, waking the running instance or taking over from
 * it. The other tests cover how recent a hand-over marker must be and how a data folder becomes
 * the name that separates groups of instances. Facts, times and paths are all passed in, so no
 * second process or real marker file is needed.
 */
#include "Main/EntryDecision.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <gtest/gtest.h>

using EntryDecision::Action;

TEST(EntryDecisionTest, ActionTable)
{
    struct Case {
        StartFacts facts;
        Action action;
    };
    // Fields left out keep the defaults of StartFacts. The rows fix a precedence: no bundle or
    // nobody else running means start, then a test folder means showing the window, and only then
    // does an agent start or a fresh marker, either one alone, cause a hand-off.
    const Case cases[] = {
        // A bare executable never looks.
        {{.bundle = false, .othersRunning = true, .byAgent = true, .freshMarker = true}, Action::start},
        // The first on a test folder.
        {{.bundle = true, .testFolder = true}, Action::start},
        // A second start on that folder wakes it,
        {{.bundle = true, .testFolder = true, .othersRunning = true}, Action::showMainWindow},
        // and never takes over.
        {{.bundle = true, .testFolder = true, .othersRunning = true, .byAgent = true, .freshMarker = true},
         Action::showMainWindow},
        // Nobody else runs.
        {{.bundle = true, .byAgent = true, .freshMarker = true}, Action::start},
        {{.bundle = true, .othersRunning = true}, Action::showMainWindow},
        {{.bundle = true, .othersRunning = true, .byAgent = true}, Action::handOff},
        {{.bundle = true, .othersRunning = true, .freshMarker = true}, Action::handOff},
        {{.bundle = true, .othersRunning = true, .byAgent = true, .freshMarker = true}, Action::handOff},
    };
    for (const Case& c : cases) {
        const StartFacts& f = c.facts;
        SCOPED_TRACE(testing::Message() << "bundle " << f.bundle << " testFolder " << f.testFolder << " others "
                                        << f.othersRunning << " agent " << f.byAgent << " fresh " << f.freshMarker);
        EXPECT_EQ(EntryDecision::decide(f), c.action);
    }
}

TEST(EntryDecisionTest, MarkerIsFreshWithinTwentySecondsEitherWay)
{
    const QDateTime now = QDateTime::fromSecsSinceEpoch(1'800'000'000, Qt::UTC);
    struct Case {
        std::optional<qint64> ageMs;
        bool fresh;
    };
    // The limit itself is outside on both sides: 19999 ms is fresh, 20000 and -20000 are not.
    const Case cases[] = {
        {std::nullopt, false}, {5000, true}, {0, true}, {19999, true}, {20000, false},
        {-5000, true},      // a little in the future: the clock moved back a bit
        {-20000, false},    // far in the future counts no more
        {-86400000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ageMs ? *c.ageMs : -1);
        // The age is subtracted, so 5000 gives a marker 5 s before `now` and -5000 one 5 s after
        // it. No age stands for no marker.
        const std::optional<QDateTime> modified =
            c.ageMs ? std::optional(now.addMSecs(-*c.ageMs)) : std::nullopt;
        EXPECT_EQ(EntryDecision::markerFresh(modified, now), c.fresh);
    }
    // A time that is present but invalid is a different input from none, and must not count as
    // fresh either.
    EXPECT_FALSE(EntryDecision::markerFresh(QDateTime(), now));
}

TEST(EntryDecisionTest, EachTestFolderIsAGroupOfItsOwnTheUsersFolderIsNone)
{
    EXPECT_EQ(EntryDecision::instanceScope(false, QStringLiteral("/home/u/.local/share/Yendar")), QString());
    const QString a = EntryDecision::instanceScope(true, QStringLiteral("/tmp/yendar-test"));
    EXPECT_EQ(a, EntryDecision::instanceScope(true, QStringLiteral("/tmp/yendar-test")));
    EXPECT_NE(a, EntryDecision::instanceScope(true, QStringLiteral("/tmp/yendar-test2")));
    // Same length, only the last character differs: the name must depend on the whole path.
    EXPECT_NE(a, EntryDecision::instanceScope(true, QStringLiteral("/tmp/yendar-tesu")));
    // A bus name element: a letter, then letters and digits.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^d[0-9a-f]{16}$")).match(a).hasMatch()) << a.toStdString();
    // Chinese characters, a space and shell signs in the path must not reach the name, which stays
    // "d" and 16 hex digits. The leading letter matters because a bus name element may not begin
    // with a digit.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^d[0-9a-f]{16}$"))
                    .match(EntryDecision::instanceScope(true, QStringLiteral("/tmp/测试 数据;$(x)")))
                    .hasMatch());
}
