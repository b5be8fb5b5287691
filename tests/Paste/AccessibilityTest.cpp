/*
 * Sets a fake probe's answer by hand and checks when the object over it notices. trusted() keeps
 * the answer of the last look; looks happen at construction, at poll() and a delay after reset(),
 * and trustedChanged goes out just when a look differs from the one before.
 */
#include "Paste/Accessibility.h"

#include "fixtures/FakeAccessibility.h"
#include "fixtures/TestEnv.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(AccessibilityTest, FollowsTheProbeAtEachLookAndPublishesAChangeOnce)
{
    FakeAccessibility probe;
    Accessibility accessibility(probe);
    QList<bool> published;
    QObject::connect(&accessibility, &Accessibility::trustedChanged, [&](bool trusted) { published << trusted; });
    EXPECT_TRUE(accessibility.trusted());
    EXPECT_EQ(accessibility.lack(), AccessibilityProbe::Lack::nothing);
    probe.granted = false;
    EXPECT_TRUE(accessibility.trusted()) << "as of the last look";
    // lack() already follows the probe here, while trusted() still holds the old answer.
    EXPECT_EQ(accessibility.lack(), AccessibilityProbe::Lack::typingExtension);
    accessibility.poll();
    // The second look finds false again, so the list must still hold a single entry.
    accessibility.poll();
    EXPECT_FALSE(accessibility.trusted());
    EXPECT_EQ(published, QList<bool>{false});
}

TEST(AccessibilityTest, TheResetLogsThenChecksAgainAfterTheDelay)
{
    FakeAccessibility probe(false);
    Accessibility accessibility(probe);
    int changes = 0;
    QObject::connect(&accessibility, &Accessibility::trustedChanged, [&] { ++changes; });
    probe.granted = true;
    TestEnv::markLog();
    QElapsedTimer timer;
    timer.start();
    accessibility.reset();
    EXPECT_TRUE(TestEnv::logSinceMark().contains("辅助功能：Linux 上没有授权记录可重置，0.3 秒后重新检查"))
        << TestEnv::logSinceMark().toStdString();
    EXPECT_FALSE(TestEnv::logSinceMark().contains("tccutil"));
    // The grant was given before reset(), so a look made inside reset() itself would already have
    // counted a change here.
    EXPECT_EQ(changes, 0);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return changes == 1; }, TestEnv::neverMs));
    EXPECT_GE(timer.elapsed(), Accessibility::recheckDelayMs);
    EXPECT_TRUE(accessibility.trusted());
}
