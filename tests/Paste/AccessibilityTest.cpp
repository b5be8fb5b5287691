#include "Paste/Accessibility.h"

#include "fixtures/FakeAccessibility.h"
#include "fixtures/TestEnv.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

TEST(AccessibilityTest, FollowsTheProbe)
{
    FakeAccessibility probe;
    Accessibility accessibility(probe, [] {});
    EXPECT_TRUE(accessibility.trusted());
    EXPECT_EQ(accessibility.lack(), AccessibilityProbe::Lack::nothing);
    probe.granted = false;
    EXPECT_FALSE(accessibility.trusted());
    EXPECT_EQ(accessibility.lack(), AccessibilityProbe::Lack::typingExtension);
}

TEST(AccessibilityTest, TheResetLogsThenChecksAgainAfterTheDelay)
{
    FakeAccessibility probe(false);
    int rechecks = 0;
    Accessibility accessibility(probe, [&] { ++rechecks; });
    TestEnv::markLog();
    QElapsedTimer timer;
    timer.start();
    accessibility.reset();
    EXPECT_TRUE(TestEnv::logSinceMark().contains("辅助功能：Linux 上没有授权记录可重置，0.3 秒后重新检查"))
        << TestEnv::logSinceMark().toStdString();
    EXPECT_FALSE(TestEnv::logSinceMark().contains("tccutil"));
    EXPECT_EQ(rechecks, 0);
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return rechecks == 1; }, 2000));
    EXPECT_GE(timer.elapsed(), Accessibility::recheckDelayMs);
}
