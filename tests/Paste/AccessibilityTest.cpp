#include "Paste/Accessibility.h"

#include "Platform/AccessibilityProbe.h"
#include "fixtures/TestEnv.h"

#include <gtest/gtest.h>

namespace {

struct CountingProbe : AccessibilityProbe {
    bool answer = true;
    mutable int asked = 0;
    bool trusted() const override
    {
        ++asked;
        return answer;
    }
};

} // namespace

TEST(AccessibilityTest, ChecksFollowTheProbe)
{
    CountingProbe probe;
    Accessibility accessibility(probe);
    EXPECT_TRUE(accessibility.trusted());
    probe.answer = false;
    EXPECT_FALSE(accessibility.trusted());
    EXPECT_FALSE(accessibility.promptingCheck());
}

TEST(AccessibilityTest, ResetLogsAndChecksAgainLater)
{
    CountingProbe probe;
    Accessibility accessibility(probe);
    TestEnv::markLog();
    accessibility.resetAndReprompt();
    EXPECT_TRUE(TestEnv::logSinceMark().contains(
        "辅助功能：已重置 Yendar 的授权记录（tccutil 没有运行：Linux 上没有这个工具），重新申请"))
        << TestEnv::logSinceMark().toStdString();
    EXPECT_EQ(probe.asked, 0);
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return probe.asked == 1; }, 2000));
}
