/*
 * Checks that shot numbers count up from 1 within a local day, survive a restart through seq.json
 * and are never handed out twice. A Sequencer reads its counter from the store when it is built,
 * recover may raise it from file names found on disk, and next draws a number and writes the
 * counter back. The tests look at the file itself as well as at the returned numbers, because a
 * new Sequencer on the same directory knows only what was written. Damaged and unwritable files
 * must leave a log line and not stop the counting.
 */
#include "Capture/Sequencer.h"

#include "Core/ShotName.h"
#include "Storage/Json.h"
#include "Storage/StorageTestUtil.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>

using namespace StorageTestUtil;

namespace {

struct SequencerTest : ::testing::Test {
    // The directory must be declared before the store: members are built in this order, and the
    // store's layout takes the directory's path.
    QTemporaryDir tmp;
    Store store{DataLayout(tmp.path())};
    // Read once for each test, so a run that crosses midnight still works with a single day.
    QDateTime now = QDateTime::currentDateTime();
    QDateTime yesterday = now.addDays(-1);
    QString file() const { return tmp.path() + "/seq.json"; }
    void SetUp() override { TestEnv::markLog(); }
    void writeSeq(const QString& date, int n) { store.write(DayCounter{date, n}, file()); }
    // Reads the file without going through a Sequencer, so it shows what is on disk and not what
    // is held in memory. Content that is no JSON object, or whose fields fromJson rejects, gives
    // nothing.
    std::optional<DayCounter> fileSeq() const
    {
        const auto o = Json::decodeObject(readFile(file()));
        return o ? DayCounter::fromJson(*o) : std::nullopt;
    }
    QStringList names(const QDateTime& day, std::initializer_list<int> numbers) const
    {
        QStringList list;
        for (int n : numbers)
            list << ShotName::make(n, day, "png");
        return list;
    }
};

} // namespace

TEST(SeqTest, ReadingIsStrict)
{
    struct Case {
        const char* json;
        std::optional<DayCounter> seq;
    };
    // Values are not converted: 3.5 is not rounded and "3" is not parsed. Zero is valid, as the
    // state before a day's first shot, while negative numbers are not; unknown keys are ignored.
    const Case cases[] = {
        {R"({"date": "20250301", "n": 9})", DayCounter{"20250301", 9}},
        {R"({"date": "20250301", "n": 0, "extra": true})", DayCounter{"20250301", 0}},
        {R"({"date": "20250301"})", std::nullopt},
        {R"({"n": 3})", std::nullopt},
        {R"({"date": 20250301, "n": 3})", std::nullopt},
        {R"({"date": "20250301", "n": "3"})", std::nullopt},
        {R"({"date": "20250301", "n": 3.5})", std::nullopt},
        {R"({"date": "20250301", "n": null})", std::nullopt},
        {R"({"date": "20250301", "n": -2})", std::nullopt},
    };
    // The result is dereferenced unchecked, so each text here must be a valid JSON object; broken
    // JSON has its own test below.
    for (const Case& c : cases)
        EXPECT_EQ(DayCounter::fromJson(*Json::decodeObject(c.json)), c.seq) << c.json;
    EXPECT_EQ(DayCounter({"20250301", 4}).toJson(), (QJsonObject{{"date", "20250301"}, {"n", 4}}));
}

TEST_F(SequencerTest, StartsTodayAtZeroWithoutAFileAndWritesNothing)
{
    Sequencer seq(store, now);
    EXPECT_EQ(seq.current(), (DayCounter{ShotName::dayKey(now), 0}));
    // Building the Sequencer and asking for its current value must not create the file; the first
    // draw does.
    EXPECT_FALSE(QFileInfo::exists(file()));
    EXPECT_EQ(seq.next(now), 1);
    EXPECT_EQ(seq.next(now), 2);
    EXPECT_EQ(fileSeq(), (DayCounter{ShotName::dayKey(now), 2}));
    EXPECT_EQ(modeOf(file()), 0600u);
    EXPECT_EQ(Sequencer(store, now).next(now), 3); // goes on after a restart
    EXPECT_EQ(TestEnv::logSinceMark(), QString());
}

TEST_F(SequencerTest, AnOldDayIsKeptUntilTheFirstShotOfTheNewDay)
{
    writeSeq(ShotName::dayKey(yesterday), 40);
    const QByteArray before = readFile(file());
    Sequencer seq(store, now);
    EXPECT_EQ(seq.current(), (DayCounter{ShotName::dayKey(yesterday), 40}));
    // Reading an old day changes neither the counter nor the file. The switch to today happens in
    // next, which starts at 1 and replaces the 40.
    EXPECT_EQ(readFile(file()), before);
    EXPECT_EQ(seq.next(now), 1);
    EXPECT_EQ(fileSeq(), (DayCounter{ShotName::dayKey(now), 1}));
}

TEST_F(SequencerTest, RecoverOnlyRaisesAndWritesOnlyWhenItRises)
{
    struct Case {
        std::optional<DayCounter> start; // seq.json before, nothing: no file
        QStringList names;
        int nextNumber;
        bool written;
    };
    const QString today = ShotName::dayKey(now);
    const QString before = ShotName::dayKey(yesterday);
    // With 2 on file and shots 1 and 7 on disk the counter rises to 7 and the next number is 8;
    // the two names that do not belong to today's shots change nothing. With 9 on file and 5 as
    // the highest name it stays at 9 and gives 10.
    const Case cases[] = {
        {std::nullopt, names(now, {1, 2, 3, 4, 5}), 6, true},                  // seq.json deleted
        {DayCounter{today, 9}, names(now, {1, 2, 5}), 10, false},                      // never lowered
        {DayCounter{today, 5}, names(now, {5}), 6, false},                             // equal: no write
        {DayCounter{today, 2}, names(now, {1, 7}) << "junk.png" << "20250301-1-1.png", 8, true},
        {DayCounter{before, 30}, names(yesterday, {30, 31}), 1, false},                // yesterday only
        {DayCounter{before, 30}, names(yesterday, {30}) + names(now, {3}), 4, true},   // a new day found on disk
        {std::nullopt, {}, 1, false},
    };
    for (const Case& c : cases) {
        QFile::remove(file());
        if (c.start)
            writeSeq(c.start->date, c.start->n);
        const QByteArray bytes = readFile(file());
        Sequencer seq(store, now);
        seq.recover(c.names, now);
        // This has to be read before next is called, since next writes the file itself. The second
        // half catches a file that was created where there was none.
        const bool written = readFile(file()) != bytes || (!c.start && QFileInfo::exists(file()));
        EXPECT_EQ(written, c.written) << c.names.join(' ').toStdString();
        EXPECT_EQ(seq.next(now), c.nextNumber) << c.names.join(' ').toStdString();
    }
}

TEST_F(SequencerTest, AnUndecodableFileIsSetAsideLoggedAndCountingStartsAgain)
{
    const QByteArray cases[] = {"{", R"({"date": "x"})", R"({"date": "20250301", "n": "9"})", R"({"date": 1, "n": 9})",
                                R"({"n": -3, "date": "20250301"})", "[]"};
    for (const QByteArray& content : cases) {
        // A new directory for each content, so the entries counted below come from this case
        // alone.
        QTemporaryDir dir;
        Store s(DataLayout(dir.path()));
        ASSERT_TRUE(writeFile(dir.path() + "/seq.json", content));
        TestEnv::markLog();
        Sequencer seq(s, now);
        EXPECT_EQ(seq.current(), (DayCounter{ShotName::dayKey(now), 0})) << content.constData();
        EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("读 seq.json 失败，按空处理：")))
            << content.constData();
        EXPECT_EQ(seq.next(now), 1);
        const QStringList left = entries(dir.path());
        // The draw has written a new seq.json, so two entries remain: that one and the old file
        // under another name, its bytes unchanged.
        ASSERT_EQ(left.size(), 2) << content.constData();
        EXPECT_EQ(readFile(dir.path() + "/" + left[1]), content);
    }
}

TEST_F(SequencerTest, NumbersAdvanceEvenWhenTheFileCannotBeWritten)
{
    // A directory that is not empty stands where the file should go, so writing fails for any
    // user, even one whom file permissions would not stop.
    ASSERT_TRUE(QDir().mkpath(file() + "/in-the-way"));
    Sequencer seq(store, now);
    // The mark is set after construction, so anything logged while reading is left out and the two
    // lines expected below belong to the two draws.
    TestEnv::markLog();
    EXPECT_EQ(seq.next(now), 1);
    EXPECT_EQ(seq.next(now), 2);
    const QStringList logged = lines(TestEnv::logSinceMark());
    ASSERT_EQ(logged.size(), 2);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("写 seq.json 失败：")));
}

TEST_F(SequencerTest, EachNumberIsOnDiskBeforeItIsHandedOutAndNoneRepeats)
{
    Sequencer seq(store, now);
    std::set<int> drawn;
    for (int i = 1; i <= 200; ++i) {
        const int n = seq.next(now);
        EXPECT_EQ(n, i);
        drawn.insert(n);
        // Compared after each draw and not just at the end: a crash right after any number was
        // handed out must find that number on disk.
        ASSERT_EQ(fileSeq(), (DayCounter{ShotName::dayKey(now), n}));
    }
    EXPECT_EQ(drawn.size(), 200u);
}

// Numbering restarts at local midnight, whatever the zone, and not at a daylight-saving change.
TEST(SequencerTimeZoneTest, NumbersRestartAtLocalMidnight)
{
    QTemporaryDir tmp;
    Store store(DataLayout(tmp.path()));
    struct Step {
        QDateTime at;
        int expected;
    };
    const QDateTime lateEvening(QDate(2026, 3, 28), QTime(23, 59, 59), Qt::LocalTime);
    const QDateTime beforeFallBack(QDate(2026, 10, 25), QTime(1, 59, 0), Qt::LocalTime);
    // addSecs counts elapsed seconds, so a step across a clock change moves the local time by an
    // hour more or less than it adds. The steps share one Sequencer and must run in this order, as
    // each expected number builds on the draws before it.
    const Step steps[] = {
        {lateEvening.addSecs(-3600), 1},
        {lateEvening, 2},
        {lateEvening.addSecs(1), 1},            // local midnight
        {lateEvening.addSecs(1 + 2 * 3600), 2}, // across the spring change in Berlin
        {lateEvening.addSecs(1 + 5 * 3600), 3},
        {beforeFallBack, 1},
        {beforeFallBack.addSecs(3600), 2},      // 02:59 summer time
        {beforeFallBack.addSecs(2 * 3600), 3},  // 02:59 winter time in Berlin: the same day
        {QDateTime(QDate(2026, 10, 25), QTime(23, 59, 59), Qt::LocalTime), 4},
        {QDateTime(QDate(2026, 10, 26), QTime(0, 0, 0), Qt::LocalTime), 1},
    };
    Sequencer seq(store, steps[0].at);
    for (const Step& step : steps)
        EXPECT_EQ(seq.next(step.at), step.expected) << step.at.toString(Qt::ISODate).toStdString();

    // After a restart on the next day, recover counts only that day's names.
    const QDateTime morning(QDate(2026, 10, 27), QTime(0, 30, 0), Qt::LocalTime);
    Sequencer later(store, morning);
    // The 9 was made at 23:59 on the 26th and does not count; the 2 is from 00:29 on the 27th. The
    // counter for the new day is raised to 2, so the next number is 3 and not 10.
    later.recover({ShotName::make(9, QDateTime(QDate(2026, 10, 26), QTime(23, 59, 0), Qt::LocalTime), "png"),
                   ShotName::make(2, morning.addSecs(-60), "png")},
                  morning);
    EXPECT_EQ(later.next(morning), 3);
}
