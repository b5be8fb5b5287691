/*
 * Feeds a ShotStore images at chosen moments over a temporary data folder, then checks its
 * answers, its list in memory, the picture files, state.json and the log. Most tests build an Env,
 * call handle() with an image, settings, a server flag and a clock moment, and compare the result
 * with IsSaved(number, overwritten), a skip or a duplicate. The order of captures matters, because
 * each is judged by what earlier ones left behind: the last shot, its hash, the day's number and
 * the time windows. Calling open() midway builds new objects on the same folder, so what is still
 * known afterwards came from its files.
 */
#include "Capture/ImageStore.h"
#include "Storage/DayCounter.h"
#include "Capture/Sequencer.h"
#include "Core/ShotName.h"
#include "Capture/ShotStore.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/TestEnv.h"
#include "fixtures/ManualClock.h"
#include "fixtures/TestImages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimeZone>

#include "Capture/ShotStoreFolder.h"
#include "Capture/SavedShot.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using Handled = ShotStore::Handled;

// Two levels of access: `env.` reaches the folder and its parts, `env->` the store inside. The
// pointer is looked up at each use, so `env->` stays valid after open() has replaced the store,
// while a ShotStore reference kept across open() would dangle.
struct Env : ShotStoreFolder {
    explicit Env(const QDateTime& now) { open(now); }

    ShotStore& operator*() { return *store; }
    ShotStore* operator->() { return store.get(); }

    // Built from the data folder without asking the store, so a test can put an obstacle in the
    // way before the store has made the folder.
    QString dayDir(const QDateTime& at) const { return data + "/shots/" + ImageStore::dayDirName(at); }
    // Hidden files are listed too, so a dot-named leftover of a failed save would show up in a
    // comparison. Subfolders are not listed, and a missing folder gives an empty list.
    QStringList filesOf(const QDateTime& at) const { return QDir(dayDir(at)).entryList(QDir::Files | QDir::Hidden); }
};

QDateTime at(int day, int h, int m, int s = 0, int ms = 0)
{
    // All moments lie in March 2025, so at(2, 10, 0) is 10:00 on the 2nd and belongs to the day
    // key 20250302.
    return QDateTime(QDate(2025, 3, day), QTime(h, m, s, ms)); // local time
}

// Well under the 2560 pixel long side that default settings scale down to, so these images keep
// their size.
const QSize small(320, 200);

// The tests rely on how these four relate: imageANear is close enough to imageA to overwrite it
// within the time window, while imageB and imageC each count as a different picture.
QImage imageA() { return TestImages::uiLike(small); }
QImage imageANear() { return TestImages::uiLikeEdited(small); }
QImage imageB() { return TestImages::uiLike(small, 1); }
QImage imageC() { return TestImages::solid(small, QColor(200, 40, 40)); }

QByteArray fileBytes(const QString& path)
{
    // A file that can't be opened gives empty bytes, so a missing picture makes the comparison
    // fail instead of stopping the run.
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The image comes by value and painting detaches it, so the caller's base stays unchanged and can
// be used for several variants. Noise hardly compresses as PNG, so the size of the area steers the
// size of the file.
QImage withNoise(QImage image, const QRect& area, quint32 seed)
{
    QPainter p(&image);
    p.drawImage(area.topLeft(), TestImages::noise(area.size(), seed));
    return image;
}

TEST(ShotStore, RefusalsInTheirOrderWithTheirTexts)
{
    // Each row makes its own cause and every later one true; the first in order wins.
    // beforeImage: decided by refusal() too, before the clipboard image is even decoded.
    struct Case {
        bool paused, noServer, tooFast, dailyLimit, tooBig, writeFails;
        // At 300'000 bytes the noise picture is too big even when compressed, and the reason text
        // shows that limit as 0MB. The last row allows 5'000'000, so its capture gets as far as
        // the write.
        qint64 maxShotBytes;
        ShotRefusal refusal;
        QString reason;
        // What isShown() must answer: of these six causes just the daily limit and the size are
        // shown to the user.
        bool shown;
        bool beforeImage;
    } cases[] = {
        {true, true, true, true, true, true, 300'000, ShotRefusal::paused, "已暂停", false, true},
        {false, true, true, true, true, true, 300'000, ShotRefusal::noServer, "没有开着的服务器", false, true},
        {false, false, true, true, true, true, 300'000, ShotRefusal::tooFast, "太快了", false, true},
        {false, false, false, true, true, true, 300'000, ShotRefusal::dailyLimit, "今天已到 1 张上限", true, true},
        {false, false, false, false, true, true, 300'000, ShotRefusal::tooBig, "图太大（压缩后仍超 0MB）", true, false},
        {false, false, false, false, false, true, 5'000'000, ShotRefusal::writeFailed, "写文件失败", false, false},
    };
    const QDateTime t0 = at(2, 10, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.toStdString());
        Env env(t0);
        Settings settings;
        // This first shot gives the later causes something to act on: it starts the too-fast
        // window, fills a daily limit of 1, and takes number 1 so that the next file carries
        // number 2.
        ASSERT_THAT(env->handle(imageA(), settings, true, ManualClock::at(t0)), IsSaved(1, false));

        settings.saveWhenNoServer = !c.noServer;
        settings.dailyLimit = c.dailyLimit ? 1 : 500;
        settings.maxShotBytes = c.maxShotBytes;
        settings.maxLongSide = 0;
        env->setPaused(c.paused);
        // 900 ms falls inside the 1 s window after the first shot, 5000 ms well outside it.
        const QDateTime now = t0.addMSecs(c.tooFast ? 900 : 5000);
        // The name must be exactly the one the store will choose: number 2, the same moment, png.
        // A file can't take the place of a folder, so the save fails at that point.
        if (c.writeFails) { // a folder where the new shot's file would go
            ASSERT_TRUE(QDir().mkpath(env.dayDir(now) + "/" + ShotName::make(2, now, "png")));
        }
        const QImage image = c.tooBig ? TestImages::noise({1600, 1200}, 3) : imageB();
        // Taken after the blocking folder is made and compared after handle(), so a picture or
        // temporary file left by a refused capture would be noticed.
        const QStringList before = env.filesOf(t0);
        TestEnv::markLog();
        // Asked with the same settings, server flag and moment as handle() below. Both must give
        // the same reason for the causes that need no image; for the others refusal() has no
        // objection and handle() finds the cause itself.
        const auto early = env->refusal(settings, !c.noServer, ManualClock::at(now));
        if (c.beforeImage) {
            EXPECT_EQ(early, Handled::skipped(c.refusal, c.reason));
        } else {
            EXPECT_EQ(early, std::nullopt);
        }
        const Handled handled = env->handle(image, settings, !c.noServer, ManualClock::at(now));
        EXPECT_EQ(handled, Handled::skipped(c.refusal, c.reason));
        EXPECT_EQ(handled.isShown(), c.shown);
        EXPECT_EQ(env->shots().size(), 1);
        EXPECT_EQ(env.filesOf(t0), before);
        // A failed write is the one cause here that the store logs itself, with the number it had
        // taken, 2.
        if (c.refusal == ShotRefusal::writeFailed) {
            EXPECT_TRUE(TestEnv::logSinceMark().contains("保存截图2 失败：")) << TestEnv::logSinceMark().toStdString();
        } else {
            EXPECT_EQ(TestEnv::logSinceMark(), QString()) << "refusals are logged by the caller";
        }
    }
}

TEST(ShotStore, SizeReasonDropsTheRemainder)
{
    // The limit is divided by 1'000'000 as whole numbers: 1'500'000 gives 1, and 999'999 gives 0.
    EXPECT_EQ(ShotStore::tooBigReason(1'500'000), "图太大（压缩后仍超 1MB）");
    EXPECT_EQ(ShotStore::tooBigReason(999'999), "图太大（压缩后仍超 0MB）");
    EXPECT_EQ(ShotStore::tooBigReason(5'000'000), "图太大（压缩后仍超 5MB）");
    EXPECT_EQ(ShotStore::dailyLimitReason(500), "今天已到 500 张上限");
}

// The too-fast and overwrite windows go by the monotonic clock: a wall clock set back (a
// hardware clock in local time, stepped by NTP) or forward neither refuses screenshots nor lets
// a double fire through, and a near-duplicate overwrites by the time that really passed.
TEST(ShotStore, TheWindowsGoByTheTimeThatPassedNotByTheWallClock)
{
    const qint64 hour = 3'600'000;
    // advance() lets time really pass, while jumpWall() shifts just the wall clock. Each moment()
    // hands the store both readings.
    ManualClock clock(at(2, 10, 0));
    Env env(clock.now());
    const Settings settings;
    EXPECT_THAT(env->handle(imageA(), settings, true, clock.moment()), IsSaved(1, false)) << "the first";

    clock.advance(2000);
    clock.jumpWall(-hour);
    EXPECT_THAT(env->handle(imageB(), settings, true, clock.moment()), IsSaved(2, false)) << "set back an hour";
    clock.advance(500);
    clock.jumpWall(5 * hour);
    EXPECT_EQ(env->handle(imageC(), settings, true, clock.moment()), Handled::skipped(ShotRefusal::tooFast, "太快了"))
        << "0.5 s later, whatever the wall clock says";
    // 500 + 500 ms makes exactly 1 s since shot 2, which is already outside the window. It also
    // shows that the refused try in between did not start the window anew.
    clock.advance(500);
    EXPECT_THAT(env->handle(imageC(), settings, true, clock.moment()), IsSaved(3, false));

    // A near-duplicate 60 s later overwrites, the wall clock set back an hour meanwhile; one
    // 5 minutes later is a new shot, though the wall clock shows less than it did.
    clock.advance(10'000);
    // imageA was shot 1, but the last picture is now imageC, so it is neither an exact nor a near
    // duplicate and gets number 4.
    ASSERT_THAT(env->handle(imageA(), settings, true, clock.moment()), IsSaved(4, false));
    clock.advance(60'000);
    clock.jumpWall(-hour);
    EXPECT_THAT(env->handle(imageANear(), settings, true, clock.moment()), IsSaved(4, true));
    // 300 s is past the 120 s overwrite window, counted from the overwrite of shot 4, so imageA
    // becomes shot 5 although it is nearly the picture just stored.
    clock.advance(300'000);
    clock.jumpWall(-hour);
    EXPECT_THAT(env->handle(imageA(), settings, true, clock.moment()), IsSaved(5, false));

    // After a restart only the wall clock knows a shot's age: behind it, no overwrite.
    env.open(clock.now());
    clock.advance(5000);
    clock.jumpWall(-hour);
    EXPECT_THAT(env->handle(imageANear(), settings, true, clock.moment()), IsSaved(6, false));
}

// Exact duplicates are told by the hash of the last picture, which is kept apart from the list of
// shots. None of the five duplicates uses up a number: after 1 and 2, imageC comes out as 3.
TEST(ShotStore, ExactDuplicateRules)
{
    const QDateTime t0 = at(2, 10, 0);
    Env env(t0);
    const Settings settings;
    ASSERT_THAT(env->handle(imageA(), settings, true, ManualClock::at(t0)), IsSaved(1, false));
    // Within 120 s the duplicate test comes before the overwrite test.
    EXPECT_EQ(env->handle(imageA(), settings, true, ManualClock::at(t0.addMSecs(1500))), Handled::duplicate());
    // The duplicate did not move the 1 s window: 0.5 s after it is still fine.
    EXPECT_THAT(env->handle(imageB(), settings, true, ManualClock::at(t0.addMSecs(2000))), IsSaved(2, false));
    EXPECT_EQ(env->handle(imageB(), settings, true, ManualClock::at(t0.addSecs(10))), Handled::duplicate());

    // The last hash survives deleting the shot, clearing all and a restart.
    env->remove(env->shots().last().name);
    EXPECT_EQ(env->handle(imageB(), settings, true, ManualClock::at(t0.addSecs(20))), Handled::duplicate());
    env->removeAll();
    EXPECT_EQ(env->handle(imageB(), settings, true, ManualClock::at(t0.addSecs(30))), Handled::duplicate());
    env.open(t0.addSecs(40));
    EXPECT_EQ(env->handle(imageB(), settings, true, ManualClock::at(t0.addSecs(50))), Handled::duplicate());
    // Numbering goes on after the clear.
    EXPECT_THAT(env->handle(imageC(), settings, true, ManualClock::at(t0.addSecs(60))), IsSaved(3, false));
}

// A pasted shot is updated by its re-take like any other: the path in the terminal names the new
// picture, which goes to the servers again under the same name.
TEST(ShotStore, NearDuplicateOverwritesTheLastShotInPlacePastedOrNot)
{
    for (const int pasted : {0, 2}) {
        SCOPED_TRACE(pasted);
        const QDateTime t0 = at(2, 10, 0);
        Env env(t0);
        const Settings settings;
        ASSERT_THAT(env->handle(imageA(), settings, true, ManualClock::at(t0)), IsSaved(1, false));
        // A copy, because the overwrite changes the entry in the list and the old name, path and
        // hash are needed for comparison.
        const Shot first = env->shots().last();
        const QUuid server = QUuid::createUuid();
        const QUuid other = QUuid::createUuid();
        // One server has the picture and one failed to get it. The overwrite must put both back to
        // pending, since neither holds the new picture. The known remote path stays so that the
        // same remote file is replaced; the error text and the time are dropped.
        env->setUpload(first.name, server, Upload{Upload::State::done, "/home/u/yendar/" + first.name, std::nullopt, t0});
        env->setUpload(first.name, other, Upload{Upload::State::failed, std::nullopt, "超时", t0});
        for (int i = 0; i < pasted; ++i)
            env->markPasted(first.name);
        // Selecting comes after the pasting, because markPasted() on the selected shot clears the
        // selection and the check further down would then fail.
        env->select(first.name);

        TestEnv::markLog();
        EXPECT_THAT(env->handle(imageANear(), settings, true, ManualClock::at(t0.addSecs(60))), IsSaved(1, true));
        ASSERT_EQ(env->shots().size(), 1);
        const Shot over = env->shots().last();
        EXPECT_EQ(over.name, first.name);
        EXPECT_EQ(over.localPath, first.localPath);
        EXPECT_EQ(over.ts, t0.addSecs(60));
        EXPECT_EQ(over.updated, 1);
        EXPECT_EQ(over.pasted, pasted);
        EXPECT_NE(over.hash, first.hash);
        // The hash in the record must be that of the bytes in the file, so this proves that the
        // file was rewritten along with the record.
        EXPECT_EQ(ImageStore::md5(fileBytes(over.localPath)), over.hash);
        // Upload records are keyed by the server's id in upper case without braces; a look-up in
        // another form finds nothing.
        const QString key = server.toString(QUuid::WithoutBraces).toUpper();
        const QString otherKey = other.toString(QUuid::WithoutBraces).toUpper();
        EXPECT_EQ(over.uploads.value(key), (Upload{Upload::State::pending, "/home/u/yendar/" + first.name, {}, {}}));
        EXPECT_EQ(over.uploads.value(otherKey), (Upload{Upload::State::pending, {}, {}, {}}));
        EXPECT_EQ(env->selected(), 1) << "an overwrite keeps the selection";
        EXPECT_TRUE(TestEnv::logSinceMark().contains("截图1 已更新（第 1 次）"));
        // onDisk() reads state.json through a StateStore of its own, so this compares what was
        // written, not what the running store remembers.
        EXPECT_EQ(env.onDisk().shots, env->shots());
        EXPECT_EQ(env.onDisk().lastHash, over.hash);

        // A new shot clears the selection.
        EXPECT_THAT(env->handle(imageB(), settings, true, ManualClock::at(t0.addSecs(70))), IsSaved(2, false));
        EXPECT_EQ(env->selected(), std::nullopt);
    }
}

// Each block starts with a fresh folder and imageA as shot 1, or a PNG of its own in the last
// block, then varies one condition. Number 2 means a new shot, number 1 with true an overwrite.
TEST(ShotStore, WhatMakesANewShotInsteadOfAnOverwrite)
{
    const QDateTime t0 = at(2, 10, 0);
    const Settings settings;
    {
        SCOPED_TRACE("older than 120 s");
        Env env(t0);
        env->handle(imageA(), settings, true, ManualClock::at(t0));
        EXPECT_THAT(env->handle(imageANear(), settings, true, ManualClock::at(t0.addSecs(121))), IsSaved(2, false));
    }
    {
        SCOPED_TRACE("exactly 120 s still overwrites");
        Env env(t0);
        env->handle(imageA(), settings, true, ManualClock::at(t0));
        EXPECT_THAT(env->handle(imageANear(), settings, true, ManualClock::at(t0.addSecs(120))), IsSaved(1, true));
    }
    {
        SCOPED_TRACE("another size");
        Env env(t0);
        env->handle(imageA(), settings, true, ManualClock::at(t0));
        // One pixel more in width is enough: pictures of different size are not treated as
        // re-takes of each other.
        EXPECT_THAT(env->handle(TestImages::uiLikeEdited({321, 200}), settings, true, ManualClock::at(t0.addSecs(5))),
                  IsSaved(2, false));
    }
    {
        SCOPED_TRACE("a clearly different image");
        Env env(t0);
        env->handle(imageA(), settings, true, ManualClock::at(t0));
        EXPECT_THAT(env->handle(imageB(), settings, true, ManualClock::at(t0.addSecs(5))), IsSaved(2, false));
    }
    {
        // Its rows were never seen in this run: a re-take cannot be told from other text.
        SCOPED_TRACE("a shot from before a restart");
        Env env(t0);
        env->handle(imageA(), settings, true, ManualClock::at(t0));
        env.open(t0.addSecs(2));
        // The fingerprint did come back from state.json, so its absence is not what prevents the
        // overwrite here. That is the case of the next block.
        ASSERT_FALSE(env->shots().last().fingerprint.isEmpty());
        EXPECT_THAT(env->handle(imageANear(), settings, true, ManualClock::at(t0.addSecs(5))), IsSaved(2, false));
    }
    {
        SCOPED_TRACE("a shot adopted from disk has no fingerprint");
        Env env(t0);
        env->handle(imageA(), settings, true, ManualClock::at(t0));
        // Without state.json, open() rebuilds the list from the picture files it finds, and the
        // fingerprint is not among what a file gives back.
        QFile::remove(env.data + "/state.json");
        env.open(t0.addSecs(2));
        ASSERT_EQ(env->shots().size(), 1);
        EXPECT_TRUE(env->shots().last().fingerprint.isEmpty());
        EXPECT_THAT(env->handle(imageANear(), settings, true, ManualClock::at(t0.addSecs(5))), IsSaved(2, false));
    }
    {
        // PNG under the limit first, then a near-identical image whose PNG is over it and
        // becomes JPEG: it must not be written into the ".png" file.
        SCOPED_TRACE("the format would change");
        const QImage base = TestImages::uiLike({640, 400});
        // Both pictures share the base and differ in their noise patch: 120x120 is 14'400 pixels,
        // 160x120 is 19'200. The second PNG is therefore the larger one, while the pictures stay
        // nearly alike.
        const QImage png = withNoise(base, QRect(100, 100, 120, 120), 1);
        const QImage jpg = withNoise(base, QRect(100, 100, 160, 120), 2);
        // A limit between the first PNG and the second, which the second's JPEG meets.
        const qint64 firstPng = ImageStore::encodePng(ImageStore::working(png), ImageStore::pngCompressionLevel).size();
        // The sizes are measured with the store's own encoder calls instead of being written down
        // as numbers, because the bytes that an encoder yields may differ between library
        // versions.
        const qint64 secondPng = ImageStore::encodePng(ImageStore::working(jpg), ImageStore::pngCompressionLevel).size();
        const qint64 secondJpg = ImageStore::encodeAs(ImageStore::working(jpg), "jpg", 0.85).size();
        Settings limited;
        limited.maxLongSide = 0;
        limited.maxShotBytes = std::max(firstPng, secondJpg);
        // If the second PNG also fitted, no format change would happen and the block would test
        // nothing, so it stops here.
        ASSERT_LT(limited.maxShotBytes, secondPng);
        Env env(t0);
        ASSERT_THAT(env->handle(png, limited, true, ManualClock::at(t0)), IsSaved(1, false));
        ASSERT_TRUE(env->shots().last().name.endsWith(".png"));
        // Read before the second capture, to show afterwards that the first file was left as it
        // was.
        const QByteArray pngBytes = fileBytes(env->shots().last().localPath);
        EXPECT_THAT(env->handle(jpg, limited, true, ManualClock::at(t0.addSecs(5))), IsSaved(2, false));
        EXPECT_TRUE(env->shots().last().name.endsWith(".jpg"));
        // FF D8 is how a JPEG begins, so the content is checked as well as the ending of the name.
        EXPECT_TRUE(fileBytes(env->shots().last().localPath).startsWith("\xff\xd8"));
        EXPECT_EQ(fileBytes(env->shots().first().localPath), pngBytes);
    }
}

TEST(ShotStore, DailyLimitCountsTodaysShotsAndBlocksOverwrites)
{
    const QDateTime t0 = at(2, 10, 0);
    Settings settings;
    settings.dailyLimit = 2;
    Env env(t0);
    ASSERT_THAT(env->handle(imageA(), settings, true, ManualClock::at(t0)), IsSaved(1, false));
    ASSERT_THAT(env->handle(imageANear(), settings, true, ManualClock::at(t0.addSecs(5))), IsSaved(1, true));
    EXPECT_EQ(env->todayCount(t0), 1) << "an overwrite does not count";
    ASSERT_THAT(env->handle(imageB(), settings, true, ManualClock::at(t0.addSecs(10))), IsSaved(2, false));
    // This picture is the edited form of imageB, the last shot, and would otherwise overwrite it.
    // The limit is tested before that comparison is made.
    EXPECT_EQ(env->handle(TestImages::uiLikeEdited(small, 1), settings, true, ManualClock::at(t0.addSecs(15))),
              Handled::skipped(ShotRefusal::dailyLimit, "今天已到 2 张上限"))
        << "even an image that would only overwrite";
    // The count goes by the shots still in the list, so removing one brings it from 2 to 1 and
    // makes room. The number is not given back: the next shot is 3, not 1.
    env->remove(env->shots().first().name);
    EXPECT_THAT(env->handle(imageC(), settings, true, ManualClock::at(t0.addSecs(20))), IsSaved(3, false));
    // The next day starts at zero.
    EXPECT_EQ(env->todayCount(t0.addDays(1)), 0);
}

TEST(ShotStore, NoNumberAbove9999)
{
    const QDateTime t0 = at(2, 10, 0);
    Env env(t0);
    // The counter holds the last number used, so 9998 leaves exactly one. The sequencer reads
    // seq.json when it is built, hence the open() that follows.
    Store(DataLayout(env.data)).write(DayCounter{ShotName::dayKey(t0), 9998}, env.data + "/seq.json");
    env.open(t0);
    EXPECT_THAT(env->handle(imageA(), Settings(), true, ManualClock::at(t0)), IsSaved(9999, false));
    EXPECT_TRUE(ShotName::isValid(env->shots().last().name));
    // Neither a new shot nor an overwrite, and the reason reaches the toast.
    EXPECT_EQ(env->refusal(Settings(), true, ManualClock::at(t0.addSecs(5))), Handled::skipped(ShotRefusal::numberLimit, "今天已到 9999 号上限"));
    // imageANear would overwrite shot 9999 and need no number of its own, yet it is refused like a
    // new shot.
    const Handled refused = env->handle(imageANear(), Settings(), true, ManualClock::at(t0.addSecs(5)));
    EXPECT_EQ(refused, Handled::skipped(ShotRefusal::numberLimit, "今天已到 9999 号上限"));
    EXPECT_TRUE(refused.isShown());
    // The next day numbers from 1 again.
    EXPECT_THAT(env->handle(imageB(), Settings(), true, ManualClock::at(t0.addDays(1))), IsSaved(1, false));
}

TEST(ShotStore, AFailedWriteUsesUpItsNumber)
{
    const QDateTime t0 = at(2, 10, 0);
    Env env(t0);
    ASSERT_THAT(env->handle(imageA(), Settings(), true, ManualClock::at(t0)), IsSaved(1, false));
    const QString tomorrow = env.dayDir(t0.addDays(1));
    {
        // A plain file with the name of the day folder keeps that folder from being made, so the
        // save fails. The braces close the file before the store runs into it.
        QFile blocker(tomorrow);
        ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    }
    TestEnv::markLog();
    EXPECT_EQ(env->handle(imageB(), Settings(), true, ManualClock::at(t0.addDays(1))), Handled::skipped(ShotRefusal::writeFailed, "写文件失败"));
    EXPECT_TRUE(TestEnv::logSinceMark().contains("保存截图1 失败："));
    ASSERT_TRUE(QFile::remove(tomorrow));
    // The day's number 1 went to the failed save, so this is 2. The failed picture was not
    // remembered as the last one either, otherwise the same imageB would be answered as a
    // duplicate.
    EXPECT_THAT(env->handle(imageB(), Settings(), true, ManualClock::at(t0.addDays(1).addSecs(5))), IsSaved(2, false));
    EXPECT_EQ(env->shots().size(), 2);
}

TEST(ShotStore, NewShotIsWrittenNamedAndLogged)
{
    // Hour, minute and second are single digits, so the name also shows that they are padded:
    // 090503.
    const QDateTime t0 = at(2, 9, 5, 3);
    Env env(t0);
    TestEnv::markLog();
    ASSERT_THAT(env->handle(TestImages::uiLike({3000, 1000}), Settings(), true, ManualClock::at(t0)), IsSaved(1, false));
    const Shot shot = env->shots().last();
    EXPECT_EQ(shot.name, ShotName::dayKey(t0) + "-090503-1.png");
    EXPECT_EQ(shot.localPath, env.dayDir(t0) + "/" + shot.name);
    // The long side goes from 3000 to 2560, and the short one follows: 1000 * 2560 / 3000 = 853.3,
    // stored as 853.
    EXPECT_EQ(QSize(shot.w, shot.h), QSize(2560, 853));
    EXPECT_EQ(shot.fingerprint.size(), 256);
    const QByteArray bytes = fileBytes(shot.localPath);
    EXPECT_EQ(shot.hash, ImageStore::md5(bytes));
    // In Qt's permission bits 0x0070 stands for the group and 0x0007 for others; no bit of either
    // may be set. The owner's bits are not looked at.
    EXPECT_EQ(QFileInfo(shot.localPath).permissions() & 0x0077, 0) << "mode 0600";
    EXPECT_TRUE(TestEnv::logSinceMark().contains(
        QStringLiteral("截图1 已保存 %1 2560x853 %2 字节").arg(shot.name).arg(bytes.size())));
    EXPECT_EQ(env.onDisk().shots, env->shots());
}

TEST(ShotStoreTimeZone, ANearDuplicateJustAfterMidnightOverwritesYesterdaysShot)
{
    // The two moments are 60 s apart, inside the 120 s window, but on different days.
    const QDateTime before = at(2, 23, 59, 30);
    const QDateTime after = at(3, 0, 0, 30);
    Env env(before);
    ASSERT_THAT(env->handle(imageA(), Settings(), true, ManualClock::at(before)), IsSaved(1, false));
    const Shot yesterday = env->shots().last();
    EXPECT_THAT(env->handle(imageANear(), Settings(), true, ManualClock::at(after)), IsSaved(1, true));
    const Shot moved = env->shots().last();
    EXPECT_EQ(moved.name, yesterday.name);
    EXPECT_EQ(moved.localPath, yesterday.localPath);
    // The overwritten file stays in the folder of the day it was first saved, since its name and
    // path must not change.
    EXPECT_TRUE(moved.localPath.contains("/" + ImageStore::dayDirName(before) + "/"));
    EXPECT_EQ(moved.ts, after);
    // The day's count goes by the shot's time, which the overwrite moved past midnight. The shot
    // counts for the 3rd although its name says the 2nd.
    EXPECT_EQ(env->todayCount(after), 1);
    // The day's numbering was not touched by the overwrite.
    EXPECT_THAT(env->handle(imageB(), Settings(), true, ManualClock::at(after.addSecs(5))), IsSaved(1, false));
}

// The clock set back across midnight, and forward again: each day goes on from its own highest
// number, so no day holds one number twice.
TEST(ShotStoreTimeZone, ADaysNumberNeverGoesBackWhenTheClockCrossesMidnightBackwards)
{
    ManualClock clock(at(2, 23, 50));
    Env env(clock.now());
    const Settings settings;
    QStringList names;
    // Lets 5 s pass first, so that no capture is refused as too fast, and keeps the name for the
    // check at the end. Every call needs a picture unlike the last one, or it would be a duplicate
    // or an overwrite and take no new number.
    const auto capture = [&](const QImage& image) {
        clock.advance(5000);
        const Handled handled = env->handle(image, settings, true, clock.moment());
        names.append(handled.name);
        return handled.n;
    };
    EXPECT_EQ(capture(imageA()), 1);
    EXPECT_EQ(capture(imageB()), 2);
    clock.setWall(at(3, 0, 5));
    EXPECT_EQ(capture(imageC()), 1) << "a new day";
    // The 2nd already holds 1 and 2, so its next number is 3, although the sequencer has meanwhile
    // counted for the 3rd.
    clock.setWall(at(2, 23, 55));
    EXPECT_EQ(capture(TestImages::uiLike(small, 2)), 3) << "set back to the day before";
    clock.setWall(at(3, 0, 20));
    EXPECT_EQ(capture(TestImages::uiLike(small, 3)), 2) << "forward again";
    EXPECT_EQ(env.sequencer->current(), (DayCounter{"20250303", 2}));
    // A number whose file is gone while its record stays is still taken.
    ASSERT_TRUE(QFile::remove(env.dayDir(at(2, 23, 0)) + "/" + names[3]));
    clock.setWall(at(2, 23, 58));
    EXPECT_EQ(capture(TestImages::uiLike(small, 4)), 4);
    clock.setWall(at(3, 0, 30));
    EXPECT_EQ(capture(TestImages::uiLike(small, 5)), 3);
    // Four shots on the 2nd and three on the 3rd; the record whose file was deleted is still among
    // them.
    EXPECT_EQ(env.onDisk().shots.size(), 7);
    names.sort();
    // removeDuplicates() returns how many entries it took out, so 0 means that all seven names
    // differ. The sorting just makes a failure message easier to read.
    EXPECT_EQ(names.removeDuplicates(), 0) << names.join(' ').toStdString();
}

// Numbers start again each day, so the list can hold two shots with number 1. Actions take the
// name, which also holds day and time and so tells them apart.
TEST(ShotStore, ActionsByNameReachOnlyTheNamedShotOfARepeatedNumber)
{
    const QDateTime day1 = at(2, 15, 0);
    const QDateTime day2 = at(3, 9, 0);
    Env env(day1);
    ASSERT_THAT(env->handle(imageA(), Settings(), true, ManualClock::at(day1)), IsSaved(1, false));
    ASSERT_THAT(env->handle(imageB(), Settings(), true, ManualClock::at(day1.addSecs(5))), IsSaved(2, false));
    ASSERT_THAT(env->handle(imageC(), Settings(), true, ManualClock::at(day2)), IsSaved(1, false));
    ASSERT_EQ(env->shots().size(), 3);
    const Shot older = env->shots()[0];
    const Shot newer = env->shots()[2];
    ASSERT_EQ(older.n, newer.n);

    env->select(newer.name);
    // The path is compared because the number would not show which of the two was picked:
    // selected() answers 1 for either.
    EXPECT_EQ(env->pick()->localPath, newer.localPath);
    EXPECT_EQ(env->selected(), 1);

    const QUuid server = QUuid::createUuid();
    env->setUpload(newer.name, server, Upload{Upload::State::done, "/r/x.png", {}, day2});
    EXPECT_TRUE(env->shots()[0].uploads.isEmpty());
    EXPECT_EQ(env->shots()[2].uploads.size(), 1);
    EXPECT_EQ(env->doneCount(server, day2), 1);
    EXPECT_EQ(env->doneCount(server, day1), 0);
    EXPECT_EQ(env->doneAnyCount(), 1);

    env->markPasted(newer.name);
    EXPECT_EQ(env->shots()[0].pasted, 0);
    EXPECT_EQ(env->shots()[2].pasted, 1);
    EXPECT_EQ(env->selected(), std::nullopt) << "pasting the selected shot clears the selection";

    env->remove(newer.name);
    ASSERT_EQ(env->shots().size(), 2);
    EXPECT_FALSE(QFile::exists(newer.localPath));
    // The older shot has the same number, and both its file and its record must outlive the
    // removal of the newer one.
    EXPECT_TRUE(QFile::exists(older.localPath));
    EXPECT_EQ(env->shotNamed(older.name)->localPath, older.localPath);
}

// An upload record changed "soon" is in the list at once and in state.json once the turn of
// the event loop ends; whoever waits for that write hears of it after it, also for a name
// that no shot has.
TEST(ShotStore, ARecordSetSoonIsWrittenAtTheEndOfTheTurn)
{
    const QDateTime now = at(2, 15, 0);
    Env env(now);
    ASSERT_THAT(env->handle(imageA(), Settings(), true, ManualClock::at(now)), IsSaved(1, false));
    const QUuid server = QUuid::createUuid();
    const QString key = server.toString(QUuid::WithoutBraces).toUpper();
    int changes = 0;
    QObject context;
    QObject::connect(env.store.get(), &ShotStore::shotsChanged, &context, [&] { ++changes; });
    // Empty means not told yet, false told before the write, true told after it. A plain bool
    // could not tell the first two apart.
    std::optional<bool> onDiskWhenTold;
    bool toldOfNothing = false;
    env->setUploadSoon(env->shots().first().name, server, Upload{Upload::State::done, "/r/x.png", {}, now}, &context,
                       [&] { onDiskWhenTold = env.onDisk().shots.value(0).uploads.contains(key); });
    // No shot has this name, so no record changes and shotsChanged is not sent again: the count
    // below stays at 1. The callback is still owed.
    env->setUploadSoon(QStringLiteral("20250302-150000-7.png"), server, Upload{}, &context,
                       [&] { toldOfNothing = true; });
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(env->shots().first().uploads.value(key).state, Upload::State::done);
    // No event has been processed yet, so the new state exists in memory alone.
    EXPECT_FALSE(env.onDisk().shots.value(0).uploads.contains(key));
    EXPECT_FALSE(onDiskWhenTold.has_value());
    // Waits for the later of the two callbacks, at most 100 rounds of up to 10 ms. If one got
    // lost, the checks below would fail after about a second instead of the test hanging.
    for (int i = 0; i < 100 && !toldOfNothing; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_EQ(onDiskWhenTold, true);
    EXPECT_TRUE(toldOfNothing);
    EXPECT_EQ(env.onDisk().shots.value(0).uploads.value(key).state, Upload::State::done);
}

TEST(ShotStore, PickFallsBackToTheNewest)
{
    const QDateTime t0 = at(2, 10, 0);
    Env env(t0);
    EXPECT_EQ(env->pick(), std::nullopt);
    env->handle(imageA(), Settings(), true, ManualClock::at(t0));
    env->handle(imageB(), Settings(), true, ManualClock::at(t0.addSecs(5)));
    // No shot has this name, so pick() gives the newest, number 2. With a name from the list it
    // gives that shot, even though it is older.
    env->select(QStringLiteral("20250302-100000-42.png"));
    EXPECT_EQ(env->pick()->n, 2);
    env->select(env->shots().first().name);
    EXPECT_EQ(env->pick()->n, 1);
}

// Accepted is a valid shot name with a number from 1 up, directly inside a folder named by a date,
// directly inside the shots folder. Comparing the start of the path would not do: one row climbs
// out again with "..", and another lies in a sibling folder whose name merely begins like the data
// folder's.
TEST(ShotStore, ShotPathRule)
{
    const QString data = "/home/u/.local/share/Yendar";
    struct Case {
        QString path;
        bool ok;
    } cases[] = {
        {data + "/shots/2025-03-02/20250302-090503-7.png", true},
        {data + "/shots/2025-03-02/20250302-090503-7.jpg", true},
        {data + "/shots/2025-03-02/../../state.json", false},
        {data + "/shots/2025-03-02/20250302-090503-0.png", false},
        {data + "/shots/2025-03-02/.20250302-090503-7.png", false},
        {data + "/shots/2025-03-02/sub/20250302-090503-7.png", false},
        {data + "/shots/20250302-090503-7.png", false},
        {data + "/shots/misc/20250302-090503-7.png", false},
        {data + "/shots//2025-03-02/20250302-090503-7.png", false},
        {"/etc/passwd", false},
        {"/home/u/.local/share/Yendar2/shots/2025-03-02/20250302-090503-7.png", false},
        {"", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ShotFiles::isShotPath(c.path, DataLayout(data).shotsFolder()), c.ok) << c.path.toStdString();
}

TEST(ShotStore, RemoveNeverTouchesAFileOutsideTheShotFolders)
{
    const QDateTime t0 = at(2, 10, 0);
    Env env(t0);
    // Beside the data folder but still in the temporary one, so it is outside the store's reach
    // and is cleaned up with the rest.
    const QString outside = env.dir.path() + "/precious.txt";
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep me");
    }
    env->handle(imageA(), Settings(), true, ManualClock::at(t0));
    // A record pointing elsewhere, as a tampered state.json would, gets no file deleted.
    ShotSection tampered = {env->shots(), std::nullopt, std::nullopt, std::nullopt};
    // Starts as a copy of a real record, so its other fields hold plausible values and the path
    // leads out of the shots folder.
    Shot forged = env->shots().last();
    forged.n = 5;
    forged.localPath = outside;
    tampered.shots.append(forged);
    // Written through the StateStore directly, so the running store knows nothing of the second
    // record. It is read by the open() that follows, which checks the records as it restores them.
    env.state->save(tampered);
    env.open(t0.addSecs(1));
    EXPECT_EQ(env->shots().size(), 1) << "restore drops the forged record";
    EXPECT_TRUE(QFile::exists(outside));
}

} // namespace
