// The shot store against the disk: the start-up restore and the local clean-up, each as one
// scenario over a prepared data directory.
#include "Capture/ImageStore.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/TestEnv.h"
#include "fixtures/ManualClock.h"
#include "fixtures/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include "Capture/ShotStoreFolder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace {

struct Disk : ShotStoreFolder {
    QString shots = data + "/shots";

    QString put(const QString& relative, const QByteArray& bytes, const QDateTime& mtime = {})
    {
        const QString path = shots + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
        file.write(bytes);
        file.close();
        if (mtime.isValid())
            touch(path, mtime);
        return path;
    }
    QString link(const QString& relative, const QString& target, const QDateTime& mtime = {})
    {
        const QString path = shots + "/" + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        EXPECT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(path).constData()), 0);
        if (mtime.isValid())
            touch(path, mtime);
        return path;
    }
    static void touch(const QString& path, const QDateTime& mtime)
    {
        const timespec times[2] = {{mtime.toSecsSinceEpoch(), 0}, {mtime.toSecsSinceEpoch(), 0}};
        EXPECT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW), 0);
    }
    static bool present(const QString& path)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    }
};

Shot record(int n, const QDateTime& ts, const QString& path)
{
    Shot shot;
    shot.n = n;
    shot.ts = ts;
    shot.localPath = path;
    shot.name = QFileInfo(path).fileName();
    shot.hash = QStringLiteral("0123456789abcdef0123456789abcdef");
    shot.fingerprint = QList<double>(256, 0.5);
    shot.w = 320;
    shot.h = 200;
    return shot;
}

QStringList names(const QList<Shot>& shots)
{
    QStringList out;
    for (const Shot& s : shots)
        out.append(s.name);
    return out;
}

TEST(ShotStoreRestore, ChecksTheListAgainstTheDiskAndAdoptsTodaysAndYesterdaysFiles)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    Disk disk;
    const QByteArray png = TestImages::png(TestImages::solid({40, 30}, Qt::green));
    const QString outside = disk.dir.path() + "/precious.png";
    {
        QFile file(outside);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(png);
    }
    const QString kept = disk.put("2025-03-02/20250302-080000-1.png", png);
    const QString adopted = disk.put("2025-03-02/20250302-093000-3.png", png);
    const QString notAnImage = disk.put("2025-03-02/20250302-093400-6.png", "text");
    disk.put("2025-03-02/.20250302-093100-4.png", png);
    disk.put("2025-03-02/20250302-093200-0.png", png);
    disk.put("2025-03-02/20250302-093300-5.jpeg", png);
    disk.put("2025-03-02/notes.txt", "x");
    const QString linked = disk.link("2025-03-02/20250302-093500-7.png", outside);
    const QString yesterday = disk.put("2025-03-01/20250301-120000-8.png", png);
    disk.put("2025-03-01/20250301-090000-9.png", png); // 25 hours old
    disk.put("2025-02-28/20250228-230000-2.png", png); // an older folder is never scanned
    const QString stale = disk.put("2025-03-01/20250301-080000-4.png", png);

    StateFile state;
    state.shots = {
        record(1, now.addSecs(-7200), kept),
        record(2, now.addSecs(-3600), disk.shots + "/2025-03-02/20250302-090000-2.png"), // file deleted
        record(4, now.addSecs(-26 * 3600), stale),                                      // older than 24 h
        record(5, now.addSecs(-600), outside),                                          // not one of ours
        record(7, now.addSecs(-500), linked),                                           // a link
        record(9, now.addSecs(-400), disk.shots + "/2025-03-02/../../precious.png"),
    };
    state.lastHash = QStringLiteral("feedfeedfeedfeedfeedfeedfeedfeed");
    state.selected = 3;
    Store(DataLayout(disk.data)).write(state, disk.data + "/state.json");

    disk.open(now);
    const QList<Shot>& shots = disk.store->shots();
    EXPECT_EQ(names(shots), QStringList({"20250301-120000-8.png", "20250302-080000-1.png", "20250302-093000-3.png",
                                         "20250302-093400-6.png"}));
    // The recorded shot keeps what was recorded.
    EXPECT_EQ(shots[1], state.shots[0]);
    // Adopted: number and time from the name, size and hash from the file, nothing else.
    const Shot& a = shots[2];
    EXPECT_EQ(a.n, 3);
    EXPECT_EQ(a.ts, QDateTime(QDate(2025, 3, 2), QTime(9, 30)));
    EXPECT_EQ(QSize(a.w, a.h), QSize(40, 30));
    EXPECT_EQ(a.hash, ImageStore::md5(png));
    EXPECT_EQ(a.localPath, adopted);
    EXPECT_TRUE(a.fingerprint.isEmpty());
    EXPECT_TRUE(a.uploads.isEmpty());
    EXPECT_EQ(a.pasted, 0);
    const Shot& text = shots[3];
    EXPECT_EQ(QSize(text.w, text.h), QSize(0, 0));
    EXPECT_EQ(text.hash, ImageStore::md5("text"));
    EXPECT_EQ(shots[0].localPath, yesterday);

    EXPECT_EQ(disk.store->selected(), 3);
    EXPECT_EQ(disk.store->lastHash(), state.lastHash);
    EXPECT_TRUE(QFile::exists(outside));
    // Always written, and the counter is above today's numbers on disk (seq.json was absent).
    EXPECT_EQ(StateStore(Store(DataLayout(disk.data))).state().shots, shots);
    EXPECT_EQ(disk.sequencer->next(now), 8);
}

TEST(ShotStoreRestoreTimeZone, YesterdayIsThePreviousCalendarDay)
{
    // Half an hour after the midnight that ends a 23-hour day in Europe: now - 24 h lies two
    // calendar days back there, yet the file of 23:30 the evening before is 1 hour old.
    const QDateTime now(QDate(2025, 3, 31), QTime(0, 30));
    Disk disk;
    const QByteArray png = TestImages::png(TestImages::solid({4, 3}, Qt::red));
    disk.put("2025-03-30/20250330-233000-12.png", png);
    disk.open(now);
    ASSERT_EQ(disk.store->shots().size(), 1);
    EXPECT_EQ(disk.store->shots()[0].n, 12);
    EXPECT_EQ(disk.store->todayCount(now), 0);
    EXPECT_EQ(disk.sequencer->next(now), 1);
}

TEST(ShotStorePurge, AgeSizeFolderAndRecordPasses)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    Disk disk;
    const QString outsideFile = disk.dir.path() + "/outside.txt";
    const QString outsideDir = disk.dir.path() + "/outside-dir";
    QDir().mkpath(outsideDir);
    for (const QString& path : {outsideFile, outsideDir + "/inner.txt"}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    const QByteArray hundred(100, 'x');
    // Age pass material.
    const QString old = disk.put("2025-02-27/20250227-100000-1.png", hundred, now.addSecs(-48 * 3600));
    const QString dot = disk.put("2025-03-02/.20250302-095000-9.png", hundred, now.addSecs(-60));
    const QString oldLink = disk.link("2025-03-01/old-link.png", outsideFile, now.addSecs(-30 * 3600));
    const QString subFile = disk.put("2025-03-01/sub/20250301-100000-3.png", hundred, now.addSecs(-30 * 3600));
    // Size pass material: 100 bytes each, oldest first.
    const QString f1 = disk.put("2025-03-01/20250301-130000-1.png", hundred, now.addSecs(-3 * 3600));
    const QString f2 = disk.put("2025-03-01/20250301-140000-2.png", hundred, now.addSecs(-2 * 3600));
    const QString f3 = disk.put("2025-03-01/20250301-150000-3.png", hundred, now.addSecs(-1 * 3600));
    const QString t1 = disk.put("2025-03-02/20250302-095000-1.png", hundred, now.addSecs(-600));
    // Folder pass material.
    const QString misc = disk.put("misc/keep.txt", "x");
    QDir().mkpath(disk.shots + "/empty-misc");
    const QString stray = disk.put("stray.txt", "x");
    const QString dirLink = disk.link("dirlink", outsideDir);

    disk.open(now);
    ASSERT_EQ(disk.store->shots().size(), 4) << "f1, f2, f3 and t1 adopted at start";
    TestEnv::markLog();
    disk.store->purgeLocal(24, 250, ManualClock::at(now));
    // One line names what went.
    EXPECT_TRUE(TestEnv::logSinceMark().contains(
        "本地清理：删 5 个文件（超过 24 小时 2 个，超容量 2 个，隐藏文件 1 个），"
        "最老 20250227-100000-1.png（2025-02-28 10:00），最新 .20250302-095000-9.png（2025-03-02 09:59）；去掉 2 条记录\n"))
        << TestEnv::logSinceMark().toStdString();

    EXPECT_FALSE(Disk::present(old));
    EXPECT_FALSE(Disk::present(dot));
    EXPECT_FALSE(Disk::present(oldLink));
    EXPECT_TRUE(QFile::exists(outsideFile)) << "the link itself went, not its target";
    EXPECT_TRUE(QFile::exists(subFile)) << "never recursive";
    EXPECT_FALSE(Disk::present(f1));
    EXPECT_FALSE(Disk::present(f2));
    EXPECT_TRUE(QFile::exists(f3));
    EXPECT_TRUE(QFile::exists(t1));
    const QString log = TestEnv::logSinceMark();
    EXPECT_EQ(log.count("本地超过容量上限"), 2) << log.toStdString();
    EXPECT_LT(log.indexOf("本地超过容量上限，删最老的 20250301-130000-1.png"),
              log.indexOf("本地超过容量上限，删最老的 20250301-140000-2.png"));
    EXPECT_GE(log.indexOf("本地超过容量上限，删最老的 20250301-130000-1.png"), 0);

    EXPECT_FALSE(Disk::present(disk.shots + "/2025-02-27")) << "emptied by this clean-up";
    EXPECT_TRUE(QFileInfo(disk.shots + "/2025-03-01").isDir());
    EXPECT_TRUE(QFile::exists(misc));
    EXPECT_FALSE(Disk::present(disk.shots + "/empty-misc"));
    EXPECT_FALSE(Disk::present(stray));
    EXPECT_FALSE(Disk::present(dirLink));
    EXPECT_TRUE(QFile::exists(outsideDir + "/inner.txt"));

    // Record pass: the two deleted files' records are gone and the list was written.
    EXPECT_EQ(names(disk.store->shots()), QStringList({"20250301-150000-3.png", "20250302-095000-1.png"}));
    EXPECT_EQ(StateStore(Store(DataLayout(disk.data))).state().shots, disk.store->shots());

    // A clean-up that removes no record does not write state.json.
    QFile::remove(disk.data + "/state.json");
    disk.store->purgeLocal(24, 1'000'000, ManualClock::at(now));
    EXPECT_FALSE(QFile::exists(disk.data + "/state.json"));

    // Over the limit with only today's files left, today's go too; today's folder stays empty.
    QFile::remove(f3);
    TestEnv::markLog();
    disk.store->purgeLocal(24, 50, ManualClock::at(now));
    EXPECT_FALSE(Disk::present(t1));
    EXPECT_TRUE(TestEnv::logSinceMark().contains("删最老的 20250302-095000-1.png"));
    EXPECT_TRUE(QFileInfo(disk.shots + "/2025-03-02").isDir());
    EXPECT_FALSE(Disk::present(disk.shots + "/2025-03-01/20250301-150000-3.png"));
    EXPECT_TRUE(disk.store->shots().isEmpty());
}

TEST(ShotStorePurge, KeepHoursDropsOldRecordsAndFiles)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    Disk disk;
    disk.open(now.addSecs(-3 * 3600));
    Settings settings;
    ASSERT_EQ(disk.store->handle(TestImages::uiLike({320, 200}), settings, true, ManualClock::at(now.addSecs(-3 * 3600))).n, 1);
    const QString path = disk.store->shots().last().localPath;
    Disk::touch(path, now.addSecs(-3 * 3600));
    ASSERT_EQ(disk.store->handle(TestImages::uiLike({320, 200}, 1), settings, true, ManualClock::at(now)).n, 2);
    disk.store->purgeLocal(2, 200'000'000, ManualClock::at(now));
    EXPECT_FALSE(QFile::exists(path));
    ASSERT_EQ(disk.store->shots().size(), 1);
    EXPECT_EQ(disk.store->shots()[0].n, 2);
}

// A start keeps the records of the last 24 hours, whatever the retention setting says: after a
// break the paste must not find a shot the servers may have purged. The files wait for the
// clean-up by their own age.
TEST(ShotStoreRestore, ARecordOlderThanADayIsGoneAfterAStartWhateverTheRetentionSays)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    const QByteArray png = TestImages::png(TestImages::solid({4, 3}, Qt::red));
    for (const int keepHours : {72, 24, 1}) {
        SCOPED_TRACE(keepHours);
        Disk disk;
        Shot older = record(1, now.addSecs(-30 * 3600),
                            disk.put("2025-03-01/20250301-040000-1.png", png, now.addSecs(-30 * 3600)));
        older.uploads.insert(QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0"),
                             Upload{Upload::State::done, QStringLiteral("/srv/shots/") + older.name, std::nullopt, now});
        const Shot edge = record(2, now.addSecs(-24 * 3600),
                                 disk.put("2025-03-01/20250301-100000-2.png", png, now.addSecs(-24 * 3600)));
        const Shot newer = record(3, now.addSecs(-600), disk.put("2025-03-02/20250302-095000-3.png", png, now.addSecs(-600)));
        StateFile state;
        state.shots = {older, edge, newer};
        Store(DataLayout(disk.data)).write(state, disk.data + "/state.json");

        TestEnv::markLog();
        disk.open(now);
        EXPECT_EQ(disk.store->shots(), (QList<Shot>{edge, newer})) << "exactly 24 hours old still counts";
        EXPECT_EQ(disk.onDisk().shots, disk.store->shots());
        EXPECT_TRUE(TestEnv::logSinceMark().contains("本地恢复：去掉 1 条超过 24 小时的记录\n"))
            << TestEnv::logSinceMark().toStdString();

        // The clean-up right after start applies the setting to the rest.
        disk.store->purgeLocal(keepHours, 200'000'000, ManualClock::at(now));
        EXPECT_EQ(disk.store->shots(), (keepHours >= 24 ? QList<Shot>{edge, newer} : QList<Shot>{newer}));
        EXPECT_EQ(QFile::exists(older.localPath), keepHours > 30);
        EXPECT_EQ(QFile::exists(edge.localPath), keepHours >= 24);
        EXPECT_TRUE(QFile::exists(newer.localPath));
        EXPECT_FALSE(disk.store->shotNamed(older.name)) << "never comes back";
    }
}

// After a break of more than a day nothing on record is young enough to vouch for the clock:
// the first clean-up keeps the files one run longer and says why, yet no old record comes back,
// and there is nothing to paste.
TEST(ShotStoreRestore, AfterABreakOfMoreThanADayTheOldShotIsGoneAndItsFileWaitsAnHour)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    const QByteArray png = TestImages::png(TestImages::solid({4, 3}, Qt::red));
    const Settings settings;
    Disk disk;
    const Shot older = record(1, now.addSecs(-30 * 3600),
                              disk.put("2025-03-01/20250301-040000-1.png", png, now.addSecs(-30 * 3600)));
    StateFile state;
    state.shots = {older};
    state.selectedName = older.name;
    Store(DataLayout(disk.data)).write(state, disk.data + "/state.json");

    ManualClock clock(now);
    disk.open(clock.now());
    EXPECT_TRUE(disk.store->shots().isEmpty());
    EXPECT_EQ(disk.store->pick(), std::nullopt);
    TestEnv::markLog();
    disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
    EXPECT_TRUE(TestEnv::logSinceMark().contains(
        "本地清理：距记录里最新的截图已过 30.0 小时，无从核对时钟，这次不按时间删，下次清理再看\n"))
        << TestEnv::logSinceMark().toStdString();
    EXPECT_TRUE(QFile::exists(older.localPath));
    EXPECT_TRUE(disk.store->shots().isEmpty());

    clock.advance(3'600'000);
    TestEnv::markLog();
    disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
    EXPECT_FALSE(QFile::exists(older.localPath));
    EXPECT_TRUE(TestEnv::logSinceMark().contains("本地清理：删 1 个文件（超过 24 小时 1 个"))
        << TestEnv::logSinceMark().toStdString();
}

// A data folder moved or restored to another path: the records name files of the old path, and
// point at the same files in the new one, with their upload records.
TEST(ShotStoreRestore, AMovedDataFolderKeepsItsRecords)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    const QByteArray png = TestImages::png(TestImages::solid({4, 3}, Qt::red));
    Disk disk;
    const QString old = disk.dir.path() + "/old-home/.local/share/Yendar/shots";
    const QString key = QStringLiteral("0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0");
    const auto uploaded = [&](Shot shot) {
        shot.uploads.insert(key, Upload{Upload::State::done, "/srv/shots/" + shot.name, std::nullopt, now});
        return shot;
    };
    disk.put("2025-03-01/20250301-120000-4.png", png);
    disk.put("2025-03-02/20250302-090000-1.png", png);
    disk.put("2025-03-02/20250302-093000-2.png", png);
    disk.put("2025-03-02/20250302-094000-3.png", png);
    const QString outside = disk.dir.path() + "/20250302-094500-5.png";
    QFile::copy(disk.shots + "/2025-03-02/20250302-090000-1.png", outside);
    StateFile state;
    state.shots = {
        uploaded(record(4, now.addSecs(-22 * 3600), old + "/2025-03-01/20250301-120000-4.png")),
        uploaded(record(1, now.addSecs(-3600), old + "/2025-03-02/20250302-090000-1.png")),
        // Already here: kept as it is.
        uploaded(record(2, now.addSecs(-1800), disk.shots + "/2025-03-02/20250302-093000-2.png")),
        // Not a day folder, or another name than the record's: no file of ours.
        uploaded(record(3, now.addSecs(-1200), old + "/misc/20250302-094000-3.png")),
        uploaded(record(5, now.addSecs(-900), outside)),
    };
    state.shots[4].name = QStringLiteral("20250302-094000-3.png");
    Store(DataLayout(disk.data)).write(state, disk.data + "/state.json");

    disk.open(now);
    const QList<Shot>& shots = disk.store->shots();
    ASSERT_EQ(names(shots), QStringList({"20250301-120000-4.png", "20250302-090000-1.png", "20250302-093000-2.png",
                                         "20250302-094000-3.png"}));
    for (const Shot& shot : shots.first(3)) {
        EXPECT_EQ(shot.localPath, disk.shots + "/" + ImageStore::dayDirName(shot.ts) + "/" + shot.name);
        EXPECT_EQ(shot.uploads.value(key).state, Upload::State::done) << shot.name.toStdString();
        EXPECT_EQ(shot.fingerprint, state.shots[0].fingerprint) << "the record, not an adopted file";
    }
    EXPECT_TRUE(shots[3].uploads.isEmpty()) << "adopted from the disk";
    // Written with the new paths, as absolute paths, which every reader of state.json reads.
    EXPECT_EQ(disk.onDisk().shots, shots);
    EXPECT_TRUE(QFile::exists(outside));

    // The moved records are the store's own files: a removal takes the file.
    disk.store->remove(shots[1].name);
    EXPECT_FALSE(QFile::exists(disk.shots + "/2025-03-02/20250302-090000-1.png"));
}

// A wall clock far ahead would make every shot look old. At start, and when it has moved by more
// than a day since the last clean-up, no file goes for its age: the clean-up says why and looks
// again at its next run. Records from more than a day ahead say the same of a clock set back. The
// records themselves live by their windows all the same: the paste offers no shot older than them.
TEST(ShotStorePurge, AClockInDoubtDeletesNoFileForItsAge)
{
    const qint64 hour = 3'600'000;
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    const Settings settings;
    const auto prepare = [&](Disk& disk) {
        const QByteArray png = TestImages::png(TestImages::solid({4, 3}, Qt::red));
        StateFile state;
        state.shots = {record(1, now.addSecs(-3600), disk.put("2025-03-02/20250302-090000-1.png", png, now.addSecs(-3600))),
                       record(2, now.addSecs(-600), disk.put("2025-03-02/20250302-095000-2.png", png, now.addSecs(-600)))};
        Store(DataLayout(disk.data)).write(state, disk.data + "/state.json");
        return state.shots;
    };
    const auto filesKept = [](const QList<Shot>& shots) {
        for (const Shot& shot : shots)
            if (!QFile::exists(shot.localPath))
                return false;
        return true;
    };
    {
        SCOPED_TRACE("started with the clock 30 days ahead, set right within the hour");
        Disk disk;
        const QList<Shot> shots = prepare(disk);
        ManualClock clock(now.addDays(30));
        disk.open(clock.now());
        EXPECT_TRUE(disk.store->shots().isEmpty()) << "older than a day by the clock";
        TestEnv::markLog();
        disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
        EXPECT_TRUE(filesKept(shots));
        EXPECT_TRUE(TestEnv::logSinceMark().contains(
            "本地清理：距记录里最新的截图已过 720.2 小时，无从核对时钟，这次不按时间删，下次清理再看\n"))
            << TestEnv::logSinceMark().toStdString();
        clock.advance(hour);
        clock.setWall(now.addSecs(1800));
        TestEnv::markLog();
        disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
        EXPECT_TRUE(filesKept(shots));
        EXPECT_TRUE(TestEnv::logSinceMark().contains("本地清理：时钟自上次清理被调了 -720.5 小时，这次不按时间删"))
            << TestEnv::logSinceMark().toStdString();
        clock.advance(hour);
        disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
        EXPECT_TRUE(filesKept(shots)) << "an hour and a half later they are young";
        // The next start finds them again in today's folder.
        disk.open(clock.now());
        EXPECT_EQ(names(disk.store->shots()), names(shots));
    }
    {
        SCOPED_TRACE("the clock jumps 30 days ahead between two hourly runs");
        Disk disk;
        const QList<Shot> shots = prepare(disk);
        ManualClock clock(now);
        disk.open(clock.now());
        disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
        ASSERT_EQ(disk.store->shots(), shots);
        clock.advance(hour);
        clock.jumpWall(30 * 24 * hour);
        TestEnv::markLog();
        disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
        EXPECT_TRUE(filesKept(shots));
        EXPECT_TRUE(disk.store->shots().isEmpty()) << "older than keepHours by the clock";
        EXPECT_TRUE(TestEnv::logSinceMark().contains("本地清理：时钟自上次清理被调了 720.0 小时，这次不按时间删，下次清理再看"))
            << TestEnv::logSinceMark().toStdString();
        EXPECT_TRUE(TestEnv::logSinceMark().contains("去掉 2 条记录")) << TestEnv::logSinceMark().toStdString();
    }
    {
        SCOPED_TRACE("shots on record two days ahead of the clock");
        Disk disk;
        const QList<Shot> shots = prepare(disk);
        ManualClock clock(now.addSecs(-600).addDays(-2));
        disk.open(clock.now());
        TestEnv::markLog();
        disk.store->purgeLocal(settings.keepHours, settings.maxDirBytes, clock.moment());
        EXPECT_TRUE(filesKept(shots));
        EXPECT_EQ(disk.store->shots(), shots) << "ahead of the clock is not older than a window";
        EXPECT_TRUE(TestEnv::logSinceMark().contains("本地清理：记录里最新的截图比现在晚 48.0 小时，这次不按时间删"))
            << TestEnv::logSinceMark().toStdString();
    }
}

// A record whose time did not read is no record: its file is adopted with the time of its name.
TEST(ShotStoreRestore, ARecordWithoutATimeGivesWayToItsFile)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(10, 0));
    Disk disk;
    const QString path = disk.put("2025-03-02/20250302-093000-3.png", TestImages::png(TestImages::solid({4, 3}, Qt::red)));
    QFile file(disk.data + "/state.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"({"shots": [{"n": 3, "ts": "soon", "localPath": "%1", "name": "20250302-093000-3.png"}]})")
                   .arg(path)
                   .toUtf8());
    file.close();
    TestEnv::markLog();
    disk.open(now);
    EXPECT_TRUE(TestEnv::logSinceMark().contains("截图 20250302-093000-3.png 的时间（ts 不是有效时间）"))
        << TestEnv::logSinceMark().toStdString();
    ASSERT_EQ(disk.store->shots().size(), 1);
    EXPECT_EQ(disk.store->shots()[0].ts, QDateTime(QDate(2025, 3, 2), QTime(9, 30)));
    EXPECT_EQ(disk.store->shots()[0].localPath, path);
}

} // namespace
