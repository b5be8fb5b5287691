#include "Capture/ClipboardWatcher.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Platform/Clipboard.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/ManualClock.h"
#include "fixtures/ScriptedCaptureGate.h"
#include "fixtures/TestImages.h"
#include "fixtures/TestEnv.h"
#include "Capture/SavedShot.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

// The clipboard of a logic test: each put() is a new change, as a copy on the desktop is.
class FakeClipboard : public Clipboard {
public:
    int changeCount() const override { return count_; }
    bool offersImage() const override { return content_.has_value(); }
    std::optional<EncodedImage> image() const override
    {
        ++reads;
        return content_;
    }
    std::optional<QString> text() const override { return std::nullopt; }
    void writeText(const QString&) override { put(std::nullopt); }
    void writeImage(const QImage& image) override { put(EncodedImage{TestImages::png(image), "png"}); }

    void put(std::optional<EncodedImage> content)
    {
        content_ = std::move(content);
        ++count_;
        Q_EMIT changed();
    }
    void putImage(QColor color, const QByteArray& format = "png")
    {
        const QImage image = TestImages::solid({8, 6}, color);
        put(EncodedImage{format == "png" ? TestImages::png(image) : TestImages::tiff(image), format});
    }

    mutable int reads = 0; // image() calls

private:
    int count_ = 0;
    std::optional<EncodedImage> content_;
};

struct Fixture {
    FakeClipboard clipboard;
    ManualClock clock;
    QList<QColor> seen;
    ScriptedCaptureGate gate;
    ClipboardWatcher watcher{clipboard, gate, [this](const QImage& image) { seen.append(image.pixelColor(0, 0)); },
                             clock};

    void advance(qint64 ms) { clock.advance(ms); }
};

TEST(ClipboardWatcher, ContentPresentAtStartAndCopiesInTheGraceTimeAreNeverTaken)
{
    FakeClipboard clipboard;
    clipboard.putImage(Qt::red);
    ManualClock clock;
    int calls = 0;
    ScriptedCaptureGate gate;
    ClipboardWatcher watcher(clipboard, gate, [&](const QImage&) { ++calls; }, clock);
    clock.advance(5000);
    watcher.tick();
    EXPECT_EQ(calls, 0) << "already on the clipboard at launch";

    Fixture f;
    f.advance(1999);
    f.clipboard.putImage(Qt::red);
    f.watcher.tick();
    f.advance(5000);
    f.watcher.tick();
    EXPECT_TRUE(f.seen.isEmpty()) << "copied within 2 s, and not taken later";
    f.clipboard.putImage(Qt::blue);
    f.watcher.tick();
    EXPECT_EQ(f.seen, QList<QColor>{QColor(Qt::blue)});
}

// Setting the wall clock (by hand, by NTP) moves neither the start-up grace nor a suppression.
TEST(ClipboardWatcher, TheWallClockSetBackOrForwardMovesNoWindow)
{
    const qint64 hour = 3'600'000;
    Fixture f;
    f.clock.jumpWall(2 * hour);
    f.clipboard.putImage(Qt::red);
    f.watcher.tick();
    EXPECT_TRUE(f.seen.isEmpty()) << "still within 2 s of the start";

    f.advance(2000);
    f.clock.jumpWall(-5 * hour); // back past the start
    f.clipboard.putImage(Qt::blue);
    f.watcher.tick();
    EXPECT_EQ(f.seen, QList<QColor>{QColor(Qt::blue)});

    f.watcher.suppressFor(600);
    f.clock.jumpWall(24 * hour);
    f.clipboard.putImage(Qt::green);
    f.watcher.tick();
    EXPECT_EQ(f.seen.size(), 1) << "a day later on the wall clock, 0 ms later in fact";
    f.clock.jumpWall(-48 * hour);
    f.advance(600);
    f.clipboard.putImage(Qt::yellow);
    f.watcher.tick();
    EXPECT_EQ(f.seen, (QList<QColor>{QColor(Qt::blue), QColor(Qt::yellow)}));
}

TEST(ClipboardWatcher, PollRules)
{
    Fixture f;
    f.advance(3000);

    // Two copies between polls: one capture, of what is there at the poll.
    f.clipboard.putImage(Qt::red);
    f.clipboard.putImage(Qt::green);
    f.watcher.tick();
    f.watcher.tick();
    EXPECT_EQ(f.seen, QList<QColor>{QColor(Qt::green)});

    // The same image copied again is a new change.
    f.clipboard.putImage(Qt::green);
    f.watcher.tick();
    EXPECT_EQ(f.seen.size(), 2);

    // Paused: consumed, and not taken after un-pausing.
    f.gate.pausedNow = true;
    f.clipboard.putImage(Qt::red);
    f.watcher.tick();
    f.gate.pausedNow = false;
    f.watcher.tick();
    EXPECT_EQ(f.seen.size(), 2);

    // Text only, and an image the reader cannot decode: no callback.
    f.clipboard.writeText("hello");
    f.watcher.tick();
    f.clipboard.put(Clipboard::EncodedImage{"not a png", "png"});
    f.watcher.tick();
    EXPECT_EQ(f.seen.size(), 2);

    // TIFF counts like PNG.
    f.clipboard.putImage(Qt::yellow, "tiff");
    f.watcher.tick();
    EXPECT_EQ(f.seen.last(), QColor(Qt::yellow));
}

TEST(ClipboardWatcher, SuppressionSkipsTheProgramsOwnWriteUntilItsDeadline)
{
    Fixture f;
    f.advance(3000);
    f.watcher.suppressFor(600);
    f.clipboard.writeImage(TestImages::solid({4, 4}, Qt::red)); // the program's own write
    f.watcher.tick();
    f.advance(1000);
    f.watcher.tick();
    EXPECT_TRUE(f.seen.isEmpty());
    f.clipboard.putImage(Qt::blue); // a screenshot 1 s later
    f.watcher.tick();
    EXPECT_EQ(f.seen, QList<QColor>{QColor(Qt::blue)});

    // At the deadline itself the tick goes on.
    f.watcher.suppressFor(600);
    f.advance(600);
    f.clipboard.putImage(Qt::green);
    f.watcher.tick();
    EXPECT_EQ(f.seen.size(), 2);
}

TEST(ClipboardWatcher, TicksOnTheTimerAndAtOnceOnAChange)
{
    Fixture f;
    f.advance(3000);
    f.clipboard.putImage(Qt::red);
    QCoreApplication::processEvents();
    EXPECT_TRUE(f.seen.isEmpty()) << "nothing before start";

    f.watcher.start(60'000);
    f.watcher.start(60'000);
    EXPECT_EQ(f.watcher.findChildren<QTimer*>().size(), 1);
    // The change before start is picked up by the first timer poll only; a new change at once.
    f.clipboard.putImage(Qt::blue);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.seen, QList<QColor>{QColor(Qt::blue)});

    // The timer alone also polls.
    Fixture g;
    g.advance(3000);
    g.watcher.start(20);
    QObject::disconnect(&g.clipboard, &Clipboard::changed, &g.watcher, nullptr);
    g.clipboard.putImage(Qt::green);
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return !g.seen.isEmpty(); }, TestEnv::neverMs));
    TestEnv::runEventsUntil([] { return false; }, 100);
    EXPECT_EQ(g.seen, QList<QColor>{QColor(Qt::green)});
}

TEST(ClipboardWatcher, AskedBeforeReadingAndARefusedChangeIsNeverRead)
{
    Fixture f;
    f.advance(3000);
    bool wanted = false;
    int asked = 0;
    f.gate.wants = [&] {
        ++asked;
        return wanted;
    };

    f.clipboard.putImage(Qt::red);
    f.watcher.tick();
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(f.clipboard.reads, 0) << "neither read nor decoded";
    EXPECT_TRUE(f.seen.isEmpty());
    // Consumed: not taken later.
    wanted = true;
    f.watcher.tick();
    EXPECT_TRUE(f.seen.isEmpty());
    f.clipboard.putImage(Qt::blue);
    f.watcher.tick();
    EXPECT_EQ(f.seen, QList<QColor>{QColor(Qt::blue)});
    EXPECT_EQ(f.clipboard.reads, 1);

    // Only an image reaches the question: text, or anything else, is no refused screenshot.
    f.clipboard.writeText("hello");
    f.watcher.tick();
    f.clipboard.put(std::nullopt);
    f.watcher.tick();
    EXPECT_EQ(asked, 2);

    // The watcher's own checks come first: not asked for an unchanged or paused clipboard.
    f.watcher.tick();
    f.gate.pausedNow = true;
    f.clipboard.putImage(Qt::red);
    f.watcher.tick();
    EXPECT_EQ(asked, 2);
}

TEST(ClipboardWatcher, AScreenshotTooSoonAfterTheLastIsRefusedUndecoded)
{
    // Wired as the capture road wires them: the shot store's refusals that need no image
    // are asked before the watcher reads and decodes.
    QTemporaryDir dir;
    ManualClock clock;
    StateStore state{Store(DataLayout(dir.path()))};
    Sequencer sequencer(Store(DataLayout(dir.path())), clock.now());
    const Settings settings;
    ShotStore shots(state, sequencer, clock.now());
    FakeClipboard clipboard;
    QList<ShotStore::Handled> results;
    ScriptedCaptureGate gate;
    gate.wants = [&] {
        const auto refused = shots.refusal(settings, true, clock.moment());
        if (refused)
            results.append(*refused);
        return !refused;
    };
    ClipboardWatcher watcher(
        clipboard, gate,
        [&](QImage image) { results.append(shots.handle(std::move(image), settings, true, clock.moment())); },
        clock);

    const auto copy = [&](qint64 afterMs, int variant) {
        clock.advance(afterMs);
        clipboard.put(Clipboard::EncodedImage{TestImages::png(TestImages::uiLike({320, 200}, variant)), "png"});
        watcher.tick();
    };
    copy(3000, 0);
    copy(500, 1);
    EXPECT_EQ(clipboard.reads, 1) << "the second screenshot is never read";
    copy(1000, 1);
    EXPECT_THAT(results, testing::ElementsAre(IsSaved(1, false),
                                              ShotStore::Handled::skipped(ShotRefusal::tooFast, "太快了"),
                                              IsSaved(2, false)));
    EXPECT_EQ(clipboard.reads, 2);
}

} // namespace
