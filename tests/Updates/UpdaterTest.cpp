// The update checker: its decisions, the user/automatic split of what it reports, the
// postponement, its start and schedule, and its own log.
#include "Platform/WakeSignal.h"
#include "Updates/UpdateRules.h"
#include "Updates/Updater.h"
#include "Updates/UpdaterLog.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/TestEnv.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

#include <unistd.h>

using namespace ServiceTestKit;

namespace {

using Kind = UpdatePhase::Kind;

// Adds nothing to the shared fixture; the separate name gives these tests a suite of their own.
class UpdaterCheck : public UpdaterFixture {};

// A version is split at its dots, pieces that are not numbers are dropped, and the first three
// that remain are kept, with zeros filling the gaps.
TEST(UpdateRules, SystemVersionsAreReadPieceByPiece)
{
    EXPECT_EQ(UpdateRules::versionTriple(QStringLiteral("13")), (std::array<qint64, 3>{13, 0, 0}));
    // The x is dropped and the 2 moves up into its place, giving 13, 2, 0 and not 13, 0, 2.
    EXPECT_EQ(UpdateRules::versionTriple(QStringLiteral("13.x.2")), (std::array<qint64, 3>{13, 2, 0}));
    EXPECT_EQ(UpdateRules::versionTriple(QStringLiteral("")), (std::array<qint64, 3>{0, 0, 0}));
    // The empty piece between the two dots is dropped, +2 reads as 2, and the 9 is cut off as a
    // fourth number.
    EXPECT_EQ(UpdateRules::versionTriple(QStringLiteral("6..1.+2.9")), (std::array<qint64, 3>{6, 1, 2}));
    EXPECT_TRUE(UpdateRules::systemAtLeast(QStringLiteral(""), {0, 0, 0}));
    EXPECT_TRUE(UpdateRules::systemAtLeast(QStringLiteral("6.1"), {6, 1, 0}));
    // The third number counts as well: 6.1.1 asks for more than 6.1.0.
    EXPECT_FALSE(UpdateRules::systemAtLeast(QStringLiteral("6.1.1"), {6, 1, 0}));
    // The comparison goes from left to right, so 5 against 6 decides and the two 99s no longer
    // matter.
    EXPECT_TRUE(UpdateRules::systemAtLeast(QStringLiteral("5.99.99"), {6, 0, 0}));
}

TEST(UpdateRules, AnOfferIsNewerOnlyWithAHigherBuildAndAVersion)
{
    // Judges each offer for running build 57 on system 6.1.0. The decoded value is dereferenced
    // unchecked, so every text given here must hold a valid "available".
    const auto offer = [](const char* json) { return UpdateRules::judge(*UpdateInfo::fromJson(json), 57, {6, 1, 0}); };
    EXPECT_EQ(offer(R"({"available":true,"build":58,"version":"1.5"})"), UpdateOffer::newer);
    EXPECT_EQ(offer(R"({"available":true,"build":57,"version":"1.5"})"), UpdateOffer::nothingNewer);
    // Without a version there is nothing to show the user, so even a higher build counts as
    // nothing newer.
    EXPECT_EQ(offer(R"({"available":true,"build":58})"), UpdateOffer::nothingNewer);
    EXPECT_EQ(offer(R"({"available":false,"build":58,"version":"1.5"})"), UpdateOffer::nothingNewer);
    EXPECT_EQ(offer(R"({"available":true,"version":"1.5"})"), UpdateOffer::nothingNewer);
    // The build is newer, yet the system is below the minimum; this result is kept apart from
    // nothingNewer because the user is told about it.
    EXPECT_EQ(offer(R"({"available":true,"build":58,"version":"1.5","minimumSystem":"6.2"})"), UpdateOffer::systemTooOld);
    // A minimum equal to the running system is met, and 6.1.0 means the same as 6.1.
    EXPECT_EQ(offer(R"({"available":true,"build":58,"version":"1.5","minimumSystem":"6.1.0"})"), UpdateOffer::newer);
    // Build 0 (not a release build) makes every offer newer.
    EXPECT_EQ(UpdateRules::judge(*UpdateInfo::fromJson(R"({"available":true,"build":1,"version":"1"})"), 0, {6, 1, 0}),
              UpdateOffer::newer);
}

TEST(UpdateRules, ThePostponementHoldsOnlyForItsBuildUntilItsTime)
{
    // The moment at which the postponement ends; the cases place the current time just before it,
    // on it and after it.
    const QDateTime t(QDate(2025, 3, 1), QTime(12, 0, 0));
    struct Case {
        const char* name;
        bool ready;
        bool showing;
        std::optional<qint64> staged;
        std::optional<qint64> snoozed;
        QDateTime now;
        bool prompt;
    };
    const QList<Case> cases = {
        {"nothing postponed", true, false, 58, std::nullopt, t, true},
        {"postponed build before its time", true, false, 58, 58, t.addSecs(-1), false},
        {"postponed build at its time", true, false, 58, 58, t, true},
        {"postponed build after its time", true, false, 58, 58, t.addSecs(60), true},
        {"another build staged", true, false, 59, 58, t.addSecs(-1), true},
        {"not ready", false, false, 58, std::nullopt, t, false},
        {"already showing", true, true, 58, std::nullopt, t, false},
        {"nothing staged", true, false, std::nullopt, std::nullopt, t, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The end time is t in every case, also where no build is postponed; there it must have no
        // effect.
        EXPECT_EQ(UpdateRules::promptAllowed(c.ready, c.showing, c.staged, c.snoozed, t, c.now), c.prompt);
    }
}

TEST(UpdateRules, OnlyNumberedFoldersNotAboveTheRunningBuildAreStale)
{
    // Names are read as signed numbers and compared with 57, so "057" and "+57" equal the running
    // build, and "-1" and "0" lie below it.
    for (const char* name : {"57", "12", "-1", "+57", "057", "0"})
        EXPECT_TRUE(UpdateRules::isStaleBuildFolder(QString::fromUtf8(name), 57)) << name;
    // 58 is above the running build and may be a staged update. The others do not read as numbers:
    // a leading space or a trailing letter spoils them, and the twenty nines do not fit into 64
    // bits. What is not a number is kept.
    for (const char* name : {"58", "updater.log", "install.log", "57a", "", "+", " 57", "99999999999999999999"})
        EXPECT_FALSE(UpdateRules::isStaleBuildFolder(QString::fromUtf8(name), 57)) << name;
}

// Every answer is tried twice, as a check by the user and as a scheduled one. Phase, prompt and
// downloads must agree; only the text for the user may differ.
TEST_F(UpdaterCheck, WhatAnAnswerLeadsToForTheUserAndForTheSchedule)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    struct Case {
        const char* name;
        QJsonObject answer;
        std::optional<QString> userText; // the user-initiated check's manual result
        Kind phase;
        bool prompt;
        int downloads;
    };
    // Both variants are copies of the good offer with a single key changed, so that key alone
    // explains the other outcome.
    QJsonObject tooOld = newer(58, QStringLiteral("1.5.0"), sha);
    tooOld.insert(QStringLiteral("minimumSystem"), QStringLiteral("99"));
    QJsonObject noVersion = newer(58, QStringLiteral("1.5.0"), sha);
    noVersion.remove(QStringLiteral("version"));
    // The last case has no text for the user even when the user asked, because the prompt itself
    // is the answer.
    const QList<Case> cases = {
        {"the same build", newer(57, QStringLiteral("1.4.2"), sha), QStringLiteral("已经是最新版本（1.4.2）"), Kind::idle,
         false, 0},
        {"nothing available", QJsonObject{{QStringLiteral("available"), false}}, QStringLiteral("已经是最新版本（1.4.2）"),
         Kind::idle, false, 0},
        {"a newer build without a version", noVersion, QStringLiteral("已经是最新版本（1.4.2）"), Kind::idle, false, 0},
        {"a system too old", tooOld, QStringLiteral("新版本 1.5.0 需要 Linux 99 或更新"), Kind::idle, false, 0},
        {"a newer build", newer(58, QStringLiteral("1.5.0"), sha), std::nullopt, Kind::ready, true, 1},
    };
    for (const Case& c : cases) {
        for (const bool user : {true, false}) {
            SCOPED_TRACE(std::string(c.name) + (user ? " / user" : " / schedule"));
            // Each round starts with nothing staged and no log. Otherwise the second round of the
            // newer build would reuse the first one's copy and count 0 downloads instead of 1.
            QDir(updates()).removeRecursively();
            offer(c.answer);
            // The server counts over all rounds, so only the difference belongs to this one.
            const int zipsBefore = http.count(QStringLiteral("/Yendar-58.zip"));
            auto updater = makeUpdater();
            ASSERT_TRUE(runCheck(*updater, user));
            EXPECT_EQ(updater->phase().kind(), c.phase);
            EXPECT_EQ(updater->manualResult(), user ? c.userText : std::nullopt);
            EXPECT_EQ(updater->showPrompt(), c.prompt);
            EXPECT_EQ(http.count(QStringLiteral("/Yendar-58.zip")) - zipsBefore, c.downloads);
            if (c.phase == Kind::ready) {
                EXPECT_EQ(updater->phase(), UpdatePhase::ready(QStringLiteral("1.5.0"),
                                                               {QStringLiteral("更快"), QStringLiteral("更稳")}));
                EXPECT_EQ(updater->stagedBundle(), updates() + QStringLiteral("/58/Yendar"));
                EXPECT_TRUE(updaterLog().contains(QStringLiteral("] 新版本 1.5.0（58）已下载并校验通过\n")));
                // Once the bundle is unpacked and verified, its archive is no longer kept beside
                // it.
                EXPECT_FALSE(QFileInfo::exists(updates() + QStringLiteral("/58/Yendar.zip")));
            } else {
                // An answer without an update leaves no trace in the updater's log; downloads and
                // failures do.
                EXPECT_FALSE(QFileInfo::exists(updates() + QStringLiteral("/updater.log")));
            }
        }
    }
}

TEST_F(UpdaterCheck, AStagedBuildIsReusedWithoutASecondDownload)
{
    offer(newer(58, QStringLiteral("1.5.0"), publish(58, QStringLiteral("1.5.0"))));
    {
        // The inner scope destroys this updater, as a program's end would. The next one can know
        // of build 58 only from the disk.
        auto first = makeUpdater();
        ASSERT_TRUE(runCheck(*first, false));
        ASSERT_EQ(first->phase().kind(), Kind::ready);
    }
    ASSERT_EQ(http.count(QStringLiteral("/Yendar-58.zip")), 1);

    auto restarted = makeUpdater();
    ASSERT_TRUE(runCheck(*restarted, true));
    EXPECT_EQ(restarted->phase().kind(), Kind::ready);
    EXPECT_TRUE(restarted->showPrompt());
    // Still the one download made by the first updater.
    EXPECT_EQ(http.count(QStringLiteral("/Yendar-58.zip")), 1);

    // A staged copy that no longer verifies is fetched again.
    QFile::remove(updates() + QStringLiteral("/58/Yendar/resources/readme.txt"));
    // One deleted file is enough for the staged bundle to fail verification, so this updater must
    // download again, although nothing in its answer has changed.
    auto third = makeUpdater();
    ASSERT_TRUE(runCheck(*third, false));
    EXPECT_EQ(third->phase().kind(), Kind::ready);
    EXPECT_EQ(http.count(QStringLiteral("/Yendar-58.zip")), 2);
}

TEST_F(UpdaterCheck, AFailedCheckIsToldToTheUserAndAlwaysLogged)
{
    // The reply has no body, so the message must be made from the status code alone.
    http.route(QStringLiteral("/api/update"), HttpServer::json(503, ""));
    const QString d = QStringLiteral("服务器出错（503），请稍后再试");

    auto scheduled = makeUpdater();
    ASSERT_TRUE(runCheck(*scheduled, false));
    EXPECT_EQ(scheduled->phase(), UpdatePhase::failed(d));
    EXPECT_EQ(scheduled->manualResult(), std::nullopt);
    EXPECT_TRUE(updaterLog().endsWith(QStringLiteral("] 检查更新失败：") + d + QLatin1Char('\n')));

    auto asked = makeUpdater();
    ASSERT_TRUE(runCheck(*asked, true));
    EXPECT_EQ(asked->phase(), UpdatePhase::failed(d));
    // The phase holds the bare reason, while the user's text and the log line put the kind of
    // failure in front of it.
    EXPECT_EQ(asked->manualResult(), QStringLiteral("检查更新失败：") + d);
    // Two failed checks give two lines, whoever started them.
    EXPECT_EQ(updaterLog().count(QStringLiteral("检查更新失败：")), 2);

    // A failed phase is left by the next check.
    offer(QJsonObject{{QStringLiteral("available"), false}});
    // A failed phase must not block later checks, or a single bad reply would end updating until
    // the next start.
    ASSERT_TRUE(runCheck(*asked, false));
    EXPECT_EQ(asked->phase(), UpdatePhase::idle());
    asked->clearManualResult();
    EXPECT_EQ(asked->manualResult(), std::nullopt);
}

TEST_F(UpdaterCheck, ADownloadFailureIsToldToTheUserAndAlwaysLogged)
{
    offer(newer(58, QStringLiteral("1.5.0"), publish(58, QStringLiteral("1.5.0"))));
    // Set after the offer, so that it replaces the good archive: the check still succeeds and only
    // the download fails.
    http.route(QStringLiteral("/Yendar-58.zip"), HttpServer::bytes(404, "gone"));

    auto scheduled = makeUpdater();
    ASSERT_TRUE(runCheck(*scheduled, false));
    EXPECT_EQ(scheduled->phase(), UpdatePhase::failed(QStringLiteral("服务器返回 404")));
    EXPECT_EQ(scheduled->manualResult(), std::nullopt);
    EXPECT_FALSE(scheduled->showPrompt());

    // The failed download has staged nothing, so the new updater tries the archive again and fails
    // in the same way.
    auto asked = makeUpdater();
    ASSERT_TRUE(runCheck(*asked, true));
    EXPECT_EQ(asked->manualResult(), QStringLiteral("下载更新失败：服务器返回 404"));
    EXPECT_EQ(updaterLog().count(QStringLiteral("] 下载更新失败：服务器返回 404\n")), 2);
}

TEST_F(UpdaterCheck, AUserCheckWhileDownloadingChangesNothing)
{
    const QString sha = publish(58, QStringLiteral("1.5.0"));
    offer(newer(58, QStringLiteral("1.5.0"), sha));
    HttpServer::Response stalled = HttpServer::bytes(200, readAll(tmp.filePath(QStringLiteral("release/58/Yendar.zip"))));
    // The transfer stops after ten bytes, which holds the updater in the downloading phase for as
    // long as the test needs.
    stalled.stallAfter = 10;
    http.route(QStringLiteral("/Yendar-58.zip"), stalled);

    auto updater = makeUpdater();
    bool firstDone = false;
    updater->check(false, [&] { firstDone = true; });
    // The server's reply arrives through the event loop, so the phase has to be waited for and
    // cannot be read right after check().
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return updater->phase().is(Kind::downloading); }, TestEnv::neverMs));
    EXPECT_EQ(updater->phase().version(), QStringLiteral("1.5.0"));
    EXPECT_FALSE(firstDone);

    const int checks = http.count(QStringLiteral("/api/update"));
    // This check must still report its end while the first one goes on, or its caller would wait
    // for the stalled transfer. It sends no request and leaves the phase and the user's text
    // alone.
    EXPECT_TRUE(runCheck(*updater, true));
    EXPECT_EQ(http.count(QStringLiteral("/api/update")), checks);
    EXPECT_EQ(updater->manualResult(), std::nullopt);
    EXPECT_FALSE(updater->showPrompt());
    EXPECT_TRUE(updater->phase().is(Kind::downloading));

    // The transfer ends as a failed one before the updater goes: Qt's network thread, stopped
    // at exit with a reply deleted mid-transfer, would leave that connection's objects behind.
    http.stop();
    EXPECT_TRUE(TestEnv::runEventsUntil([&] { return !updater->phase().is(Kind::downloading); }, TestEnv::neverMs));
}

TEST_F(UpdaterCheck, LaterPostponesThePromptButAUserCheckShowsItAtOnce)
{
    offer(newer(58, QStringLiteral("1.5.0"), publish(58, QStringLiteral("1.5.0"))));
    auto updater = makeUpdater();
    ASSERT_TRUE(runCheck(*updater, false));
    ASSERT_TRUE(updater->showPrompt());

    updater->later();
    EXPECT_FALSE(updater->showPrompt());
    // One second short of the six hours (21600 s) for which later() postpones the prompt.
    clock.advance(21599 * 1000);
    updater->promptIfAppropriate();
    EXPECT_FALSE(updater->showPrompt());
    // An automatic check while ready does nothing at all.
    const int checks = http.count(QStringLiteral("/api/update"));
    // No request is sent because build 58 is already staged and ready; the postponement stays in
    // force too.
    ASSERT_TRUE(runCheck(*updater, false));
    EXPECT_FALSE(updater->showPrompt());
    EXPECT_EQ(http.count(QStringLiteral("/api/update")), checks);

    ASSERT_TRUE(runCheck(*updater, true));
    EXPECT_TRUE(updater->showPrompt());
    // Postpones again, counted from the present clock time. After the full 21600 s the prompt is
    // allowed at that very moment, not only past it.
    updater->later();
    clock.advance(21600 * 1000);
    updater->promptIfAppropriate();
    EXPECT_TRUE(updater->showPrompt());
}

TEST_F(UpdaterCheck, StartCleansUpSchedulesChecksAndListensForWakes)
{
    ASSERT_TRUE(QDir().mkpath(updates()));
    // Of these, 57, 12 and -1 are stale for running build 57; 58 is higher and abc is no number,
    // so both must stay.
    for (const char* name : {"57", "12", "-1", "58", "abc"})
        ASSERT_TRUE(QDir().mkpath(updates() + QLatin1Char('/') + QString::fromUtf8(name) + QStringLiteral("/Yendar")));
    // Opening for writing creates an empty file, which is all the clean-up needs to see.
    QFile(updates() + QStringLiteral("/updater.log")).open(QIODevice::WriteOnly);
    // A numbered link is removed itself, never what it points to.
    const QString elsewhere = tmp.filePath(QStringLiteral("elsewhere"));
    ASSERT_TRUE(QDir().mkpath(elsewhere + QStringLiteral("/keep")));
    ASSERT_EQ(::symlink(QFile::encodeName(elsewhere).constData(), QFile::encodeName(updates() + QStringLiteral("/56")).constData()), 0);

    offer(QJsonObject{{QStringLiteral("available"), false}});
    auto made = makeUpdater();
    Updater& updater = *made;
    updater.start();
    EXPECT_TRUE(updater.isStarted());
    // QDir::System also lists links whose target is gone, so a leftover link could not escape this
    // comparison.
    EXPECT_EQ(QDir(updates()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System, QDir::Name),
              (QStringList{QStringLiteral("58"), QStringLiteral("abc"), QStringLiteral("updater.log")}));
    EXPECT_TRUE(QFileInfo::exists(elsewhere + QStringLiteral("/keep")));

    // The first check comes 8 s after start; a second start adds nothing.
    updater.start();
    // Moves the test's clock, then runs the event loop until a check started by it has its answer,
    // since the HTTP exchange takes real time. Returns the total number of requests so far, not
    // those of this step.
    const auto checksAfter = [&](qint64 ms) {
        clock.advance(ms);
        EXPECT_TRUE(TestEnv::runEventsUntil([&] { return !updater.phase().is(Kind::checking); }, TestEnv::neverMs));
        return http.count(QStringLiteral("/api/update"));
    };
    EXPECT_EQ(checksAfter(Updater::firstCheckDelayMs - 1), 0);
    EXPECT_EQ(checksAfter(1), 1);
    // Another minute brings no further request, so neither the second start() nor the first check
    // has left a short timer behind.
    EXPECT_EQ(checksAfter(60 * 1000), 1);

    // A wake brings one check 12 s later.
    Q_EMIT wake.woke();
    EXPECT_EQ(checksAfter(Updater::wakeDelayMs - 1), 1);
    EXPECT_EQ(checksAfter(1), 2);
    // The delayed check after a wake happens once and does not repeat.
    EXPECT_EQ(checksAfter(60 * 1000), 2);
    EXPECT_EQ(updater.manualResult(), std::nullopt);
}

TEST_F(UpdaterCheck, TheTimerRepeatsTheCheck)
{
    offer(QJsonObject{{QStringLiteral("available"), false}});
    auto updater = makeUpdater();
    updater->start();
    // The first check 8 s after start, then one every 6 hours from start.
    for (const int checks : {1, 2, 3}) {
        // The interval runs from start, not from the first check: the clock stands at 8 s, then at
        // 6 h 8 s and 12 h 8 s, so each step passes exactly one more due time.
        clock.advance(checks == 1 ? Updater::firstCheckDelayMs : Updater::checkIntervalMs);
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return http.count(QStringLiteral("/api/update")) == checks; }, TestEnv::neverMs));
        // The request is counted before its answer has been handled. Waiting for the phase as well
        // makes sure that no check is running when the clock moves on.
        ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !updater->phase().is(Kind::checking); }, TestEnv::neverMs));
    }
}

TEST_F(UpdaterCheck, StartDoesNothingForBuildZeroOrOutsideTheInstallFolder)
{
    // Build 12 would be stale for running build 57, so its survival shows that start() skipped the
    // clean-up as well.
    ASSERT_TRUE(QDir().mkpath(updates() + QStringLiteral("/12")));
    offer(QJsonObject{{QStringLiteral("available"), false}});
    // Each round breaks one condition only: first build 57 outside an install folder, then an
    // install folder with build 0.
    for (const bool bundle : {false, true}) {
        SCOPED_TRACE(bundle ? "build 0" : "not from the install folder");
        runsAsBundle = bundle;
        UpdaterEnvironment env = environment();
        env.buildNumber = bundle ? 0 : 57;
        Updater updater(env, clock, session, host, wake);
        const int before = http.count(QStringLiteral("/api/update"));
        updater.start();
        EXPECT_FALSE(updater.isStarted());
        // A wake must find no listener either, as start() returned before connecting one.
        Q_EMIT wake.woke();
        clock.advance(Updater::checkIntervalMs);
        EXPECT_EQ(clock.activeTimers(), 0);
        // The condition is never met, so this simply runs the event loop for 100 ms and gives a
        // stray request time to reach the server and be counted.
        TestEnv::runEventsUntil([] { return false; }, 100);
        EXPECT_EQ(http.count(QStringLiteral("/api/update")), before);
        EXPECT_TRUE(QFileInfo::exists(updates() + QStringLiteral("/12")));
        // A check the user asks for still runs.
        ASSERT_TRUE(runCheck(updater, true));
        EXPECT_EQ(http.count(QStringLiteral("/api/update")), before + 1);
        EXPECT_EQ(updater.manualResult(), QStringLiteral("已经是最新版本（%1）").arg(env.version));
    }
}

TEST_F(UpdaterCheck, TheLogIsPrivateAndAppendedLineByLine)
{
    // The folder must be missing at first, as the modes below are those that append() gives to
    // what it creates.
    ASSERT_FALSE(QFileInfo::exists(updates()));
    const QDateTime local(QDate(2025, 3, 1), QTime(9, 0, 0));
    UpdaterLog::append(updates() + QStringLiteral("/updater.log"), local, QStringLiteral("第一行"));
    EXPECT_EQ(modeOf(updates()), 0700u);
    EXPECT_EQ(modeOf(updates() + QStringLiteral("/updater.log")), 0600u);
    EXPECT_EQ(updaterLog(), QStringLiteral("[2025-03-01 09:00:00] 第一行\n"));
    // 61 seconds carry over into the minute, 09:01:01, and the first line must still stand before
    // the new one.
    UpdaterLog::append(updates() + QStringLiteral("/updater.log"), local.addSecs(61), QStringLiteral("第二行"));
    EXPECT_EQ(updaterLog(), QStringLiteral("[2025-03-01 09:00:00] 第一行\n[2025-03-01 09:01:01] 第二行\n"));
}

TEST_F(UpdaterCheck, AddressesInLoggedErrorsLoseTheirQuery)
{
    // The service's own error text quotes a signed address.
    http.route(QStringLiteral("/api/update"),
               HttpServer::json(403, R"({"error":"拒绝 https://cdn.example/Yendar.zip?token=s3cret#frag"})"));
    // The service's own error text is shown in place of one made from the status code, and
    // everything from the question mark on is cut: the token and the fragment after it.
    auto updater = makeUpdater();
    ASSERT_TRUE(runCheck(*updater, true));
    EXPECT_EQ(updater->manualResult(), QStringLiteral("检查更新失败：拒绝 https://cdn.example/Yendar.zip"));
    EXPECT_FALSE(updaterLog().contains(QStringLiteral("s3cret")));
    // The same text reaches the user, the log and the phase, so the token has to be gone from all
    // three.
    EXPECT_FALSE(updater->phase().message().contains(QStringLiteral("s3cret")));
}

} // namespace
