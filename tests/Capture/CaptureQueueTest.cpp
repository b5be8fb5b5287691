// The capture off the main thread keeps the road's order and rules: each image is judged
// after the one before it has been stored, the refusals are asked again when the result
// comes back, and what does not decode ends without a trace.
#include "Capture/CaptureQueue.h"

#include "Capture/ImageStore.h"
#include "Capture/Sequencer.h"
#include "Storage/StateStore.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/ManualClock.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"

#include "fixtures/QtPrinters.h"
#include "Capture/SavedShot.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Handled = ShotStore::Handled;

struct Env {
    QTemporaryDir dir;
    QString data = dir.path() + "/data";
    QDateTime t0 = QDateTime(QDate(2025, 3, 2), QTime(10, 0));
    StateStore state{Store(DataLayout(data))};
    Sequencer sequencer{Store(DataLayout(data)), t0};
    ShotStore shots{state, sequencer, t0};
    Settings settings;
    bool hasServer = true;
    int conditionReads = 0;
    CaptureQueue queue{shots, [this] {
                           ++conditionReads;
                           return CaptureQueue::Conditions{settings, hasServer};
                       }};
    QList<Handled> results;

    Env()
    {
        QObject::connect(&queue, &CaptureQueue::handled, &queue, [this](const Handled& h) { results.append(h); });
    }
    void submit(const QImage& image, qint64 ms) { queue.submit({TestImages::png(image), "png"}, ManualClock::at(t0.addMSecs(ms))); }
    bool settle() { return TestEnv::runEventsUntil([this] { return queue.isIdle(); }, TestEnv::neverMs); }
};

} // namespace

// Submitted at once, the second image is judged as if the first had been stored at once:
// within a second of it, too fast; two seconds later, a shot of its own.
TEST(CaptureQueue, EachImageIsJudgedAfterTheOneBeforeIsStored)
{
    Env env;
    env.submit(TestImages::uiLike({1600, 1000}), 0);
    env.submit(TestImages::uiLike({1600, 1000}, 1), 500);
    env.submit(TestImages::uiLike({1600, 1000}, 1), 2500);
    EXPECT_FALSE(env.queue.isIdle());
    ASSERT_TRUE(env.settle());
    ASSERT_EQ(env.results.size(), 3);
    EXPECT_THAT(env.results[0], IsSaved(1, false));
    EXPECT_EQ(env.results[1].refusal, ShotRefusal::tooFast);
    EXPECT_THAT(env.results[2], IsSaved(2, false));
    EXPECT_EQ(env.shots.shots().size(), 2);
    EXPECT_EQ(env.shots.shots()[1].ts, env.t0.addMSecs(2500));
}

TEST(CaptureQueue, TheRefusalsAreAskedAgainWhenTheResultComesBack)
{
    Env env;
    env.submit(TestImages::uiLike({2000, 1200}), 0);
    // The user pauses while the image is in the worker's hands.
    env.shots.setPaused(true);
    ASSERT_TRUE(env.settle());
    ASSERT_EQ(env.results.size(), 1);
    EXPECT_EQ(env.results[0].refusal, ShotRefusal::paused);
    EXPECT_TRUE(env.shots.shots().isEmpty());
}

TEST(CaptureQueue, ARefusedImageIsNotDecodedAndABrokenOneEndsWithoutAResult)
{
    Env env;
    env.shots.setPaused(true);
    env.submit(TestImages::uiLike({320, 200}), 0);
    // Refused on the spot, before any worker ran.
    ASSERT_EQ(env.results.size(), 1);
    EXPECT_EQ(env.results[0].refusal, ShotRefusal::paused);
    EXPECT_TRUE(env.queue.isIdle());

    env.shots.setPaused(false);
    env.results.clear();
    env.queue.submit({QByteArray("\x89PNG\r\n\x1a\nnot really"), "png"}, ManualClock::at(env.t0.addSecs(5)));
    env.queue.submit({TestImages::png(TestImages::uiLike({320, 200})), "gif"}, ManualClock::at(env.t0.addSecs(6)));
    ASSERT_TRUE(env.settle());
    EXPECT_TRUE(env.results.isEmpty());
    EXPECT_TRUE(env.shots.shots().isEmpty());

    // TIFF, as some tools offer it, decodes like PNG.
    env.queue.submit({TestImages::tiff(TestImages::uiLike({320, 200})), "tiff"}, ManualClock::at(env.t0.addSecs(7)));
    ASSERT_TRUE(env.settle());
    ASSERT_EQ(env.results.size(), 1);
    EXPECT_THAT(env.results[0], IsSaved(1, false));
}

TEST(CaptureQueue, OverwriteDuplicateAndTooBigComeOutAsTheStoreDecides)
{
    Env env;
    env.submit(TestImages::uiLike({320, 200}), 0);
    env.submit(TestImages::uiLike({320, 200}), 2000);
    env.submit(TestImages::uiLikeEdited({320, 200}), 4000);
    ASSERT_TRUE(env.settle());
    env.settings.maxShotBytes = 1000;
    env.submit(TestImages::noise({200, 200}, 3), 6000);
    ASSERT_TRUE(env.settle());
    ASSERT_EQ(env.results.size(), 4);
    EXPECT_THAT(env.results[0], IsSaved(1, false));
    EXPECT_EQ(env.results[1], Handled::duplicate());
    EXPECT_THAT(env.results[2], IsSaved(1, true));
    EXPECT_EQ(env.results[3].refusal, ShotRefusal::tooBig);
}

TEST(CaptureQueue, GoingAwayWithAnImageInTheWorkersHandsDropsItsResult)
{
    auto env = std::make_unique<Env>();
    env->submit(TestImages::uiLike({2000, 1200}), 0);
    env.reset();
    TestEnv::runEventsUntil([] { return false; }, 100);
}

// A tray program lives all day: once a burst is through (no image for a while), the memory
// its decodes and encodes took goes back to the system, once, and not while images come in.
TEST(CaptureQueue, MemoryIsGivenBackOnceABurstIsThrough)
{
    Env env;
    int givenBack = 0;
    QObject::connect(&env.queue, &CaptureQueue::memoryGivenBack, &env.queue, [&] { ++givenBack; });
    env.submit(TestImages::uiLike({1600, 1000}), 0);
    env.submit(TestImages::uiLike({1600, 1000}, 1), 2000);
    ASSERT_TRUE(env.settle());
    ASSERT_EQ(env.shots.shots().size(), 2);
    EXPECT_EQ(givenBack, 0);
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return givenBack > 0; }, CaptureQueue::releaseDelayMs + 10000));
    TestEnv::runEventsUntil([] { return false; }, 200);
    EXPECT_EQ(givenBack, 1);
}

// Real terminal screenshots (xterm under Xvfb, made by retakes/make-pairs): two of different
// text pass the grey fingerprint's test, yet each is a shot of its own; the same window taken
// again (the cursor blinked, a line was added or scrolled in) overwrites the shot, also when that
// shot has been pasted.
TEST(CaptureQueue, TerminalScreenshotsOfOtherTextAreNewShotsAndReTakesOverwrite)
{
    const auto bytes = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const auto pairFile = [&](const char* pair, const char* which) {
        return bytes(QStringLiteral(YENDAR_SOURCE_DIR "/tests/Capture/retakes/%1-%2.png")
                         .arg(QLatin1String(pair), QLatin1String(which)));
    };
    const struct {
        const char* pair;
        bool retake;
    } pairs[] = {
        {"different-ls-ps", false},      {"different-listings", false}, {"different-short", false},
        {"different-numbers", false},    {"retake-blink-full", true},   {"retake-blink-sparse", true},
        {"retake-line", true},           {"retake-scroll", true},
    };
    for (const auto& p : pairs) {
        for (bool pasted : {false, true}) {
            SCOPED_TRACE(std::string(p.pair) + (pasted ? ", the first one pasted" : ""));
            Env env;
            const QByteArray first = pairFile(p.pair, "a");
            const QByteArray second = pairFile(p.pair, "b");
            ASSERT_FALSE(first.isEmpty() || second.isEmpty());
            env.queue.submit({first, "png"}, ManualClock::at(env.t0));
            ASSERT_TRUE(env.settle());
            const Shot shot = env.shots.shots().last();
            if (pasted)
                env.shots.markPasted(shot.name);
            env.queue.submit({second, "png"}, ManualClock::at(env.t0.addSecs(9)));
            ASSERT_TRUE(env.settle());
            const bool overwrites = p.retake;
            ASSERT_EQ(env.results.size(), 2);
            EXPECT_THAT(env.results[1], overwrites ? IsSaved(1, true) : IsSaved(2, false));
            EXPECT_EQ(env.shots.shots().size(), overwrites ? 1 : 2);
            if (!overwrites) {
                EXPECT_EQ(ImageStore::md5(bytes(shot.localPath)), shot.hash) << "the first picture stays";
            }
        }
    }
}
