// The application state once started: start itself, the screenshot road over a scripted
// receiver, the timers' work and the actions of the views.
#include "App/AppStateKit.h"

#include "Capture/ClipboardWatcher.h"
#include "Paste/HotkeyCenter.h"
#include "Paste/PasteController.h"
#include "Storage/Log.h"
#include "Updates/Updater.h"
#include "fixtures/HttpServer.h"
#include "fixtures/TestEnv.h"

#include "fixtures/QtPrinters.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <gtest/gtest.h>

using namespace AppStateKit;

TEST(AppStateStart, BringsLaunchItemsServersShotsCaptureTimersAndUpdaterUpOnce)
{
    World w({makeServer("A"), makeServer("B")});
    TestEnv::markLog();
    w.core->start();
    EXPECT_TRUE(w.watcher().isStarted());
    // The fake records each grab as its id and key, so these two entries also serve as the
    // baseline for the count after capture is turned on a second time.
    EXPECT_EQ(w.hotkeys.calls, QStringList({"grab 1 ⌥⌘3", "grab 2 ⌥⌘4"}));
    ASSERT_EQ(w.timers().size(), 2);
    // The intervals are in milliseconds: 3,600,000 is one hour and 2000 is two seconds. The list
    // is read by position, so the hourly timer has to be created before the short one.
    EXPECT_EQ(w.timers()[0]->interval(), 3600 * 1000);
    EXPECT_EQ(w.timers()[1]->interval(), 2000);
    EXPECT_TRUE(w.timers()[0]->isActive() && w.timers()[1]->isActive());
    EXPECT_TRUE(TestEnv::logSinceMark().contains("启动完成：0 张恢复，2 台服务器，辅助功能已开，监听已开始"));
    EXPECT_TRUE(w.launchItems.calls.isEmpty()) << "not from the install folder";
    // Start returns before the servers have answered, so the statuses are waited for. The paste
    // further down needs server A connected.
    ASSERT_TRUE(waitUntil([&] {
        return w.core->registry.status(w.server("A").id).is<ServerRegistry::Status::Connected>()
               && w.core->registry.status(w.server("B").id).is<ServerRegistry::Status::Connected>();
    }));

    // Capture is turned on once only.
    w.startCapture();
    EXPECT_EQ(w.hotkeys.calls.size(), 2);

    // The hotkeys reach the paste controller and the panel hook.
    w.front.set("XTerm", "dev@a.example");
    // Both keys go down before anything is awaited, so the wait needs the effects of both: the
    // panel toggled once and a toast from the paste.
    w.hotkeys.press("⌥⌘4");
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(waitUntil([&] { return w.router.count("togglePanel") == 1 && !w.toasts.isEmpty(); }));
    // The front title names a connected server, so the paste gets past choosing one and stops only
    // because no shot has been taken.
    EXPECT_EQ(w.toasts.first(), (Toast{"没有可粘的截图（先截图 Ctrl+C）", ToastKind::standing}));

    // With the panel open the paste closes it first and runs a moment later.
    w.router.visible = true;
    // Without clearing, the toast left by the previous press would satisfy the checks below.
    w.toasts.clear();
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(waitUntil([&] { return w.router.count("hidePanel") == 1; }));
    EXPECT_TRUE(w.toasts.isEmpty()) << "not before the panel has gone";
    ASSERT_TRUE(waitUntil([&] { return !w.toasts.isEmpty(); }));
    // The postponed run must not ask for the panel to be closed a second time.
    EXPECT_EQ(w.router.count("hidePanel"), 1);
}

TEST(AppStateStart, FromTheInstallFolderTheLaunchItemsAreSyncedAndAChangeWritten)
{
    // The second argument makes this world run from the install folder; the default world of the
    // test above does not, and there no launch item is touched.
    World w({makeServer("A")}, true);
    w.core->start();
    // First start: the login item registered, the decision recorded.
    EXPECT_EQ(w.launchItems.login, LaunchItems::State::enabled);
    EXPECT_TRUE(w.core->settings.settings().launchDecided);
    EXPECT_TRUE(w.core->settings.settings().launchAtLogin);
    // Loading through a fresh Store reads the settings back from disk, which shows the decision
    // was written and not merely held in memory.
    EXPECT_EQ(Settings::load(Store(DataLayout(w.data)), Settings()), w.core->settings.settings());
}

TEST(AppStateStart, WithoutThePermissionTheStartSaysSoAndAGrantIsLoggedOnce)
{
    World w;
    // The core is dropped and built anew so that it is composed with the permission already
    // missing, and start sees it that way.
    w.drop();
    w.accessibility.granted = false;
    w.build(false);
    TestEnv::markLog();
    w.core->start();
    EXPECT_TRUE(TestEnv::logSinceMark().contains("辅助功能未开，监听已开始"));
    EXPECT_FALSE(w.core->onboardingHost.snapshot().accessibility);
    // This poll finds the same state as the start did and must log nothing, which the check for
    // the absent line below relies on.
    w.core->accessibility.poll();
    w.accessibility.granted = true;
    w.core->accessibility.poll();
    // The state has not changed since the poll before, so this one must not log the grant again.
    w.core->accessibility.poll();
    const QString log = TestEnv::logSinceMark();
    EXPECT_EQ(log.count("辅助功能：已开启"), 1);
    EXPECT_FALSE(log.contains("辅助功能：未开启"));
    EXPECT_TRUE(w.core->accessibility.trusted());
    EXPECT_TRUE(w.core->onboardingHost.snapshot().accessibility);
    // The timer does the same every 2 s.
    w.accessibility.granted = false;
    TestEnv::markLog();
    // No poll is called by hand here, so only the running timer can notice the withdrawal.
    ASSERT_TRUE(waitUntil([&] { return !w.core->accessibility.trusted(); }, TestEnv::neverMs));
    EXPECT_EQ(TestEnv::logSinceMark().count("辅助功能：未开启"), 1);
}

// The servers' own clean-up runs with the day's shots 1, 6, 11, ..., an overwrite of such a
// shot included, and reaches only the active servers.
TEST(AppStateRoad, TheServersArePurgedOnShotsOneSixEleven)
{
    World w({makeServer("A"), makeServer("Off", false, true)});
    QList<int> purgedAt;
    for (int i = 1; i <= 12; ++i) {
        // The count is taken before each capture, so a rise afterwards ties the purge to this shot
        // number.
        const int before = w.purges("A");
        // Shot 6 gets a picture that has a slightly edited twin, needed for the overwrite below.
        // The other numbers use pictures that differ clearly, so each becomes a shot of its own.
        if (i == 6) {
            ASSERT_TRUE(w.capture(TestImages::uiLike({320, 200})));
        } else {
            ASSERT_TRUE(w.capture(World::distinct(i)));
        }
        // This holds only if no earlier capture was refused or merged into its predecessor.
        // Without it the recorded numbers would not be shot numbers.
        ASSERT_EQ(w.core->shots.shots().last().n, i);
        if (w.purges("A") > before)
            purgedAt << i;
        if (i == 6) {
            // A near-identical image moments later overwrites shot 6 and purges again.
            const int again = w.purges("A");
            ASSERT_TRUE(w.capture(TestImages::uiLikeEdited({320, 200}), 10));
            // The number stays 6 and the update count becomes 1, so the picture replaced the shot.
            // Shot 7 therefore still comes with i = 7.
            ASSERT_EQ(w.core->shots.shots().last().n, 6);
            ASSERT_EQ(w.core->shots.shots().last().updated, 1);
            EXPECT_EQ(w.purges("A"), again + 1);
        }
    }
    // A purge falls on numbers that leave 1 when divided by 5: 6 and 11 do, 12 leaves 2. The purge
    // of the overwrite is not in this list, because it comes after the number was noted.
    EXPECT_EQ(purgedAt, (QList<int>{1, 6, 11}));
    EXPECT_EQ(w.purges("Off"), 0);
    EXPECT_TRUE(w.transport->events().contains("purge A 24 200000000"));
    // Every shot went up.
    EXPECT_EQ(w.transport->putCount(), 13);
}

TEST(AppStateRoad, AnOpenPanelSwitchesToTheShotsTab)
{
    World w;
    w.router.visible = true;
    // The panel starts on another tab, otherwise the switch could not be seen.
    w.core->views.setPanelTab(PanelTab::servers);
    TestEnv::markLog();
    ASSERT_TRUE(w.capture(World::distinct(1)));
    EXPECT_EQ(w.core->views.panelTab(), PanelTab::shots);
    EXPECT_EQ(TestEnv::logSinceMark().count("面板开着，切到「截图」页"), 1);

    TestEnv::markLog();
    // The tab is already the right one, so the second shot neither switches nor logs.
    ASSERT_TRUE(w.capture(World::distinct(2)));
    EXPECT_FALSE(TestEnv::logSinceMark().contains("面板开着"));

    // With the panel closed, the chosen tab is left as it was when a shot arrives.
    w.router.visible = false;
    w.core->views.setPanelTab(PanelTab::servers);
    ASSERT_TRUE(w.capture(World::distinct(3)));
    EXPECT_EQ(w.core->views.panelTab(), PanelTab::servers);
}

TEST(AppStateRoad, OnlyTheSizeAndDailyLimitRefusalsReachTheToast)
{
    struct Row {
        const char* refusal;
        // Runs after the first capture has been accepted, so the new setting applies only to the
        // second one.
        std::function<void(World&)> setup;
        std::function<bool(World&)> second; // the refused capture
        QString log;
        // Toasts expected from the refused capture alone; an empty list means the refusal is only
        // logged.
        QList<Toast> toasts;
    };
    // A gap of 0 after the first shot triggers the first row. The other rows leave the default
    // gap, so that their own reason is met and not the one about speed.
    const Row rows[] = {
        {"too fast", [](World&) {}, [](World& w) { return w.capture(World::distinct(2), 0); }, "来图（剪贴板）跳过：太快了",
         {}},
        {"daily limit",
         [](World& w) {
             // The shot taken before the setup already counts, so a limit of 1 is used up.
             Settings s = w.core->settings.settings();
             s.dailyLimit = 1;
             w.core->settings.set(s);
         },
         [](World& w) { return w.capture(World::distinct(2)); }, "来图（剪贴板）跳过：今天已到 1 张上限",
         {{"今天已到 1 张上限", ToastKind::standing}}},
        {"too big",
         [](World& w) {
             // Noise hardly compresses, so 200 x 200 pixels stay far above 2000 bytes. The message
             // gives the limit in whole megabytes, and 2000 bytes come out as 0.
             Settings s = w.core->settings.settings();
             s.maxShotBytes = 2000;
             w.core->settings.set(s);
         },
         [](World& w) { return w.capture(TestImages::noise({200, 200}, 7)); }, "来图（剪贴板）跳过：图太大（压缩后仍超 0MB）",
         {{"图太大（压缩后仍超 0MB）", ToastKind::standing}}},
        {"paused", [](World& w) { w.core->shots.setPaused(true); },
         [](World& w) { return w.capture(World::distinct(2)); }, "来图（剪贴板）跳过：已暂停", {}},
        {"no ready server",
         [](World& w) {
             // The refusal takes both changes: saving without a server is turned off, and the only
             // server is disabled.
             Settings s = w.core->settings.settings();
             s.saveWhenNoServer = false;
             w.core->settings.set(s);
             w.core->registry.setEnabled(w.server("A").id, false);
         },
         [](World& w) { return w.capture(World::distinct(2)); }, "来图（剪贴板）跳过：没有开着的服务器", {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.refusal);
        // Each row gets a world of its own, so a pause or a lowered limit cannot carry over to the
        // next row.
        World w;
        ASSERT_TRUE(w.capture(World::distinct(1)));
        row.setup(w);
        const int puts = w.transport->putCount();
        w.toasts.clear();
        TestEnv::markLog();
        // The capture helper returns true for a refused picture as well. Whether it was taken is
        // judged below by the shot list and the upload count.
        ASSERT_TRUE(row.second(w));
        const QString log = TestEnv::logSinceMark();
        // Exactly one line may mention the incoming picture, so the refusal is not logged twice on
        // its way.
        EXPECT_EQ(log.count("来图（剪贴板）"), 1) << log.toStdString();
        EXPECT_TRUE(log.contains(row.log)) << log.toStdString();
        EXPECT_EQ(w.toasts, row.toasts);
        EXPECT_EQ(w.core->shots.shots().size(), 1);
        EXPECT_EQ(w.transport->putCount(), puts);
    }
}

TEST(AppStateRoad, ADuplicateGivesOneLineAndNothingElse)
{
    World w;
    ASSERT_TRUE(w.capture(World::distinct(1)));
    // The full event list is kept for comparison, so an upload, a removal or a purge caused by the
    // duplicate would show.
    const QStringList events = w.transport->events();
    w.toasts.clear();
    TestEnv::markLog();
    ASSERT_TRUE(w.capture(World::distinct(1)));
    const QString log = TestEnv::logSinceMark();
    EXPECT_EQ(log.count("来图（剪贴板）和上一张一样，丢弃"), 1);
    // One line break means the discard line is the whole log for this capture.
    EXPECT_EQ(log.count("\n"), 1) << log.toStdString();
    EXPECT_TRUE(w.toasts.isEmpty());
    EXPECT_EQ(w.transport->events(), events);
}

// The watcher asks the refusals before it reads and decodes the clipboard; a refusal there is
// logged and shown as the road's own.
TEST(AppStateRoad, ARefusalBeforeTheDecodeIsReportedLikeTheRoads)
{
    World w;
    Settings s = w.core->settings.settings();
    s.dailyLimit = 1;
    w.core->settings.set(s);
    // This test goes through the real watcher and the fake clipboard instead of the capture
    // helper, because the early check belongs to the watcher.
    w.startCapture();
    w.clock.advance(10'000); // past the watcher's grace
    w.clipboard.writeImage(World::distinct(1));
    ASSERT_TRUE(waitUntil([&] { return w.core->shots.shots().size() == 1; }));
    ASSERT_TRUE(w.settle());
    // Enough time passes that the second picture cannot be refused for coming too fast, which
    // leaves the daily limit as the reason.
    w.clock.advance(10'000);
    TestEnv::markLog();
    w.clipboard.writeImage(World::distinct(2));
    // A refused picture adds no shot to wait for, so the toast marks the end of the handling.
    ASSERT_TRUE(waitUntil([&] { return !w.toasts.isEmpty(); }));
    EXPECT_EQ(w.toasts, (QList<Toast>{{"今天已到 1 张上限", ToastKind::standing}}));
    // A count of one shows that the early check and the road do not both report the same refusal.
    EXPECT_EQ(TestEnv::logSinceMark().count("来图（剪贴板）跳过：今天已到 1 张上限"), 1);
}

// An hour set back (a hardware clock kept in local time, stepped by NTP after login) puts the
// wall clock before the program's start and its last shot; set forward, past both again. The
// screenshots copied meanwhile are all taken, and the paste hotkey finds the newest.
TEST(AppStateRoad, AWallClockSetBackOrForwardLosesNoScreenshot)
{
    const qint64 hour = 3'600'000;
    World w;
    w.startCapture();
    w.clock.advance(3000);
    TestEnv::markLog();
    // Puts the i-th picture on the clipboard and waits for the shot list to grow and the work to
    // settle; false means the picture was lost. The grey is 60 * i, so i may be at most 4: 5 would
    // give 300, above the 255 a colour channel allows.
    const auto copy = [&](int i) {
        const qsizetype before = w.core->shots.shots().size();
        // Greys far apart: no near-duplicate of the one before, however soon it comes.
        w.clipboard.writeImage(TestImages::solid({64, 48}, QColor(60 * i, 60 * i, 60 * i)));
        return waitUntil([&] { return w.core->shots.shots().size() > before; }) && w.settle();
    };
    ASSERT_TRUE(copy(1));
    w.clock.advance(2000);
    // Only the wall clock jumps, while advance lets time really pass. Counted from the start, the
    // wall clock stands at 5 s and falls to -3595 s, then reaches -3592.5 s after the two later
    // steps. The jump of two hours takes it to 3607.5 s.
    w.clock.jumpWall(-hour);
    ASSERT_TRUE(copy(2)) << "set back past the start and the last shot";
    w.clock.advance(1500);
    ASSERT_TRUE(copy(3)) << "1.5 s later, the wall clock still behind";
    w.clock.advance(1000);
    w.clock.jumpWall(2 * hour);
    ASSERT_TRUE(copy(4)) << "set forward";
    EXPECT_FALSE(TestEnv::logSinceMark().contains("跳过")) << TestEnv::logSinceMark().toStdString();
    // The newest shot is picked by order of arrival: by wall time, shot 1 would be later than
    // shots 2 and 3.
    EXPECT_EQ(w.core->shots.pick()->n, 4);
}

TEST(AppStateActions, ClearAllWithNoShotsLogsZeroAndTheNumberingGoesOn)
{
    World w;
    TestEnv::markLog();
    // With nothing to clear, the line is still logged with a zero, but no server is contacted.
    w.core->panelHost.clearAll();
    EXPECT_TRUE(TestEnv::logSinceMark().contains("已清空 0 张（编号不重置）"));
    EXPECT_TRUE(w.transport->events().isEmpty());

    ASSERT_TRUE(w.capture(World::distinct(1)));
    ASSERT_TRUE(w.capture(World::distinct(2)));
    // The names are copied before the clearing, since the list is empty afterwards and the
    // removals are checked by name.
    const QStringList names{w.core->shots.shots()[0].name, w.core->shots.shots()[1].name};
    TestEnv::markLog();
    w.core->panelHost.clearAll();
    ASSERT_TRUE(w.settle());
    EXPECT_TRUE(TestEnv::logSinceMark().contains("已清空 2 张（编号不重置）"));
    EXPECT_TRUE(w.core->shots.shots().isEmpty());
    EXPECT_TRUE(w.transport->events().contains("remove A " + names[0]));
    EXPECT_TRUE(w.transport->events().contains("remove A " + names[1]));
    ASSERT_TRUE(w.capture(World::distinct(3)));
    // Two shots were cleared, yet the next is number 3: the numbering does not follow the length
    // of the list.
    EXPECT_EQ(w.core->shots.shots().last().n, 3);
}

// Shot numbers restart each day while shots live longer: the views act on a file name.
TEST(AppStateActions, DeleteCopyAndReuploadGoByTheFileName)
{
    World w;
    // One shot at 23:00 and one at 8:00 the next day are nine hours apart, so both are still
    // listed although the numbering has restarted.
    w.clock.advanceTo(QDateTime(QDate(2025, 3, 2), QTime(23, 0)));
    ASSERT_TRUE(w.capture(World::distinct(1), 0));
    w.clock.advanceTo(QDateTime(QDate(2025, 3, 3), QTime(8, 0)));
    ASSERT_TRUE(w.capture(World::distinct(2), 0));
    const Shot yesterday = w.core->shots.shots()[0];
    const Shot today = w.core->shots.shots()[1];
    // The whole test rests on this clash: an action that looked shots up by number could hit the
    // wrong one.
    ASSERT_EQ(yesterday.n, today.n);

    w.core->shotsHost.copyPath(yesterday.localPath, QStringLiteral("截图%1").arg(yesterday.n));
    EXPECT_EQ(w.clipboard.text(), yesterday.localPath);
    EXPECT_EQ(w.toasts.last(), (Toast{"📋 已复制 截图1", ToastKind::copied}));

    w.transport->script("A", {});
    const int puts = w.transport->putCount();
    // The upload had succeeded, so a failure is written over it to give the repeated upload
    // something to repair.
    w.core->shots.setUpload(yesterday.name, w.server("A").id, Upload{Upload::State::failed, {}, "断了", {}});
    w.core->shotsHost.reupload(yesterday.name);
    ASSERT_TRUE(w.settle());
    ASSERT_EQ(w.transport->putCount(), puts + 1);
    // The file sent must be the older one, not the shot of today that bears the same number.
    EXPECT_EQ(w.transport->puts().last().name, yesterday.name);
    EXPECT_EQ(w.core->shots.shotNamed(yesterday.name)->uploads.value(w.server("A").idText()).state,
              Upload::State::done);

    w.core->shotsHost.select(yesterday.name);
    // Without a selection the newest shot would be picked; the selected older one takes
    // precedence.
    EXPECT_EQ(w.core->shots.pick()->name, yesterday.name);
    w.core->shotsHost.remove(yesterday.name);
    ASSERT_TRUE(w.settle());
    EXPECT_FALSE(QFile::exists(yesterday.localPath));
    EXPECT_TRUE(QFile::exists(today.localPath));
    EXPECT_EQ(w.core->shots.shots().size(), 1);
    // Removing the selected shot also clears the selection, so no name of a deleted shot stays
    // behind.
    EXPECT_EQ(w.core->shots.selectedName(), std::nullopt);
    EXPECT_TRUE(w.transport->events().contains("remove A " + yesterday.name));

    const QStringList events = w.transport->events();
    // No shot has this name. The call must change nothing: no request to a server and the same
    // list.
    w.core->shotsHost.remove("20250303-080000-9.png");
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.transport->events(), events);
    EXPECT_EQ(w.core->shots.shots().size(), 1);
}

TEST(AppStateActions, CopyPathIsNotTakenForAScreenshotAndItsToastIsShorter)
{
    World w;
    w.startCapture();
    w.clock.advance(10'000);
    w.core->road.copyPath("curl … | bash", "脚本");
    EXPECT_EQ(w.clipboard.text(), "curl … | bash");
    EXPECT_EQ(w.toasts, (QList<Toast>{{"📋 已复制 脚本", ToastKind::copied}}));
    // An image the program itself puts there within the window is not a screenshot.
    w.clock.advance(599);
    EXPECT_TRUE(w.watcher().suppressed());
    w.clipboard.writeImage(World::distinct(1));
    // The condition is never met, so the event loop runs for the full 300 ms and gives the watcher
    // a chance to react. The manual clock stands still meanwhile, so the window stays open.
    TestEnv::runEventsUntil([] { return false; }, 300);
    EXPECT_TRUE(w.core->shots.shots().isEmpty());
    w.clock.advance(1);
    EXPECT_FALSE(w.watcher().suppressed());
}

TEST(AppStateDerived, PreferredTabOnboardingChecksAndTheEnvironmentSummary)
{
    World w({makeServer("A"), makeServer("B")});
    EXPECT_EQ(w.core->panelHost.preferredTab(), PanelTab::servers) << "onboarding not done";
    Settings s = w.core->settings.settings();
    s.onboardingDone = true;
    w.core->settings.set(s);
    EXPECT_EQ(w.core->panelHost.preferredTab(), PanelTab::shots);
    EXPECT_FALSE(w.core->onboardingHost.snapshot().connected);

    w.unreachable = {"B"};
    // The new reachability is noticed only when the servers are checked again.
    w.core->registry.recheckAll();
    ASSERT_TRUE(waitUntil([&] {
        return w.core->registry.status(w.server("A").id).is<ServerRegistry::Status::Connected>()
               && w.core->registry.status(w.server("B").id).is<ServerRegistry::Status::Failed>();
    }));
    // One connected server out of two is enough for this step of the onboarding.
    EXPECT_TRUE(w.core->onboardingHost.snapshot().connected);
    for (int i = 1; i <= 3; ++i)
        ASSERT_TRUE(w.capture(World::distinct(i)));

    const QMap<QString, QString> summary = w.core->feedbackFacts.summaryLines();
    // QMap keeps its keys sorted, so the expected names are in alphabetical order.
    EXPECT_EQ(summary.keys(), QStringList({"accessibility", "app", "memory", "model", "os", "paste", "servers"}));
    EXPECT_EQ(summary["memory"], "16 GB");
    EXPECT_EQ(summary["servers"], "2 台服务器（1 台已连）· 今天 3 张");
    EXPECT_EQ(summary["os"], "Linux 6.1.0");
    EXPECT_EQ(summary["model"], "ThinkPad X1 Carbon");
    EXPECT_EQ(summary["paste"], "粘贴方式：模拟打字");
    EXPECT_EQ(summary["accessibility"], "辅助功能已开");
    EXPECT_EQ(summary["app"], "0.1.0-dev (0)");

    s = w.core->settings.settings();
    s.pasteMode = PasteMode::zeroPermission;
    w.core->settings.set(s);
    w.accessibility.granted = false;
    // The fake alone changes nothing in the program; the poll makes it take the new state over.
    w.core->accessibility.poll();
    EXPECT_EQ(w.core->feedbackFacts.summaryLines()["paste"], "粘贴方式：零权限");
    EXPECT_EQ(w.core->feedbackFacts.summaryLines()["accessibility"], "辅助功能未开");
    EXPECT_TRUE(w.core->onboardingHost.snapshot().accessibility) << "the zero-permission mode needs none";

    // A separate world without servers, with onboarding marked as done, leaves the empty server
    // list as the only reason for this tab.
    World none(QList<Server>{});
    Settings done = none.core->settings.settings();
    done.onboardingDone = true;
    none.core->settings.set(done);
    EXPECT_EQ(none.core->panelHost.preferredTab(), PanelTab::servers) << "no server yet";
}

TEST(AppStateActions, HourlyMaintenanceReachesEveryListedServer)
{
    // Off is disabled and NoKey is enabled, yet the hourly run purges Off and skips NoKey. It goes
    // by the last argument and not by the enabled flag, unlike the purge that follows a shot.
    World w({makeServer("A"), makeServer("Off", false, true), makeServer("NoKey", true, false)});
    w.core->maintenance.hourly();
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.purges("A"), 1);
    EXPECT_EQ(w.purges("Off"), 1);
    EXPECT_EQ(w.purges("NoKey"), 0);
}

// After a break of more than a day the start brings back no old shot, whatever the retention
// setting says: the paste hotkey has nothing to type, not a path the servers may have purged.
// The file itself waits for the next clean-up, since nothing on record vouches for the clock.
TEST(AppStateActions, AfterABreakOfMoreThanADayThePasteFindsNoOldShot)
{
    World w;
    Settings s = w.core->settings.settings();
    // The retention of 72 hours is longer than the break of 30, so only the fixed limit of 24
    // hours can drop the record.
    s.keepHours = 72;
    w.core->settings.set(s);
    ASSERT_TRUE(w.capture(World::distinct(1), 0));
    const Shot old = w.core->shots.shots().last();
    ASSERT_EQ(old.uploads.value(w.server("A").idText()).state, Upload::State::done);

    w.drop();
    // The clock moves while no core exists, so the 30 hours pass between two runs of the program.
    w.clock.jumpWall(30 * 3'600'000LL);
    TestEnv::markLog();
    w.build(false);
    w.core->start();
    // The log is read straight after start, so restoring and the local clean-up must both be
    // finished when start returns.
    const QString log = TestEnv::logSinceMark();
    EXPECT_TRUE(w.core->shots.shots().isEmpty());
    EXPECT_TRUE(log.contains("本地恢复：去掉 1 条超过 24 小时的记录")) << log.toStdString();
    EXPECT_TRUE(log.contains("本地清理：距记录里最新的截图已过 30.0 小时，无从核对时钟，这次不按时间删，下次清理再看"))
        << log.toStdString();
    EXPECT_TRUE(log.contains("启动完成：0 张恢复")) << log.toStdString();
    EXPECT_TRUE(QFile::exists(old.localPath));
    // The server must be ready before the press, otherwise the paste could fail for want of a
    // server and not of a shot.
    ASSERT_TRUE(waitUntil([&] {
        return w.core->registry.status(w.server("A").id).is<ServerRegistry::Status::Connected>();
    }));

    w.front.set("XTerm", "dev@a.example");
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(waitUntil([&] { return !w.toasts.isEmpty() && !w.core->paste.isBusy(); }));
    EXPECT_EQ(w.toasts.last(), (Toast{"没有可粘的截图（先截图 Ctrl+C）", ToastKind::standing}));
    EXPECT_TRUE(w.keys.typed().isEmpty());
    // The list counts entries equal to the whole text. The one found is the upload from before the
    // restart.
    EXPECT_EQ(w.transport->events().count(QStringLiteral("put A")), 1) << "not sent again";
}

// A data folder moved to another path (a new home, a restored backup) keeps its shots' upload
// records: the paste types the path the server already has, with no second upload.
TEST(AppStateActions, AMovedDataFolderKeepsTheUploadRecords)
{
    World w;
    ASSERT_TRUE(w.capture(World::distinct(1), 0));
    const Shot shot = w.core->shots.shots().last();
    const Upload upload = shot.uploads.value(w.server("A").idText());
    ASSERT_EQ(upload.state, Upload::State::done);
    // The remote path is optional and is dereferenced at the end of the test, so its presence is
    // asserted first.
    ASSERT_TRUE(upload.remotePath);

    w.drop();
    const QString moved = w.dir.path() + QStringLiteral("/restored/Yendar");
    // Renaming does not create missing folders, so the parent of the target is made beforehand,
    // but not the target itself.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(moved).path()));
    ASSERT_TRUE(QDir().rename(w.data, moved));
    w.data = moved;
    w.build(false);
    w.core->start();
    ASSERT_EQ(w.core->shots.shots().size(), 1);
    const Shot restored = w.core->shots.shots().last();
    EXPECT_EQ(restored.name, shot.name);
    // The local path has to follow the folder, while the upload record compared next must stay
    // exactly as it was.
    EXPECT_TRUE(restored.localPath.startsWith(moved + QStringLiteral("/"))) << restored.localPath.toStdString();
    EXPECT_EQ(restored.uploads.value(w.server("A").idText()), upload);
    ASSERT_TRUE(waitUntil([&] {
        return w.core->registry.status(w.server("A").id).is<ServerRegistry::Status::Connected>();
    }));

    w.front.set("XTerm", "dev@a.example");
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(waitUntil([&] { return !w.keys.typed().isEmpty() && !w.core->paste.isBusy(); }));
    EXPECT_TRUE(w.keys.typed().contains(*upload.remotePath)) << w.keys.typed().toStdString();
    EXPECT_EQ(w.transport->events().count(QStringLiteral("put A")), 1) << "not sent again";
}

// Through the hourly maintenance: a wall clock that jumps a month ahead deletes no shot file,
// while the records go by the retention setting, so the paste offers none of them.
TEST(AppStateActions, AClockFarAheadDeletesNoShotFile)
{
    const qint64 hour = 3'600'000;
    World w;
    // The files' times are the real ones: the clock starts from them.
    w.clock.setWall(QDateTime::currentDateTime());
    ASSERT_TRUE(w.capture(World::distinct(1), 0));
    ASSERT_TRUE(w.capture(World::distinct(2), 2));
    const QList<Shot> shots = w.core->shots.shots();
    ASSERT_EQ(shots.size(), 2);
    w.core->start();
    // Start must leave both fresh shots alone, so whatever disappears later is the work of the
    // hourly run.
    ASSERT_EQ(w.core->shots.shots(), shots);

    w.clock.advance(hour);
    // The wall clock is now 721 hours ahead of the start, but one of them really passed. The
    // difference of 30 * 24 = 720 hours is what the clean-up reports as a clock change.
    w.clock.jumpWall(30 * 24 * hour);
    TestEnv::markLog();
    w.core->maintenance.hourly();
    ASSERT_TRUE(w.settle());
    for (const Shot& shot : shots)
        EXPECT_TRUE(QFile::exists(shot.localPath));
    // The records go while their files stay, so the list is empty although both pictures are still
    // on disk.
    EXPECT_TRUE(w.core->shots.shots().isEmpty());
    EXPECT_TRUE(TestEnv::logSinceMark().contains("本地清理：时钟自上次清理被调了 720.0 小时，这次不按时间删，下次清理再看"))
        << TestEnv::logSinceMark().toStdString();
}

// The wake signal reaches the updater through the program's own composition: one check 12 s
// after a wake from sleep, on the manual clock.
TEST(AppStateRoad, AWakeFromSleepBringsAnUpdateCheckTwelveSecondsLater)
{
    HttpServer http;
    ASSERT_TRUE(http.start());
    http.route(QStringLiteral("/api/update"), HttpServer::json(200, QByteArrayLiteral("{\"available\": false}")));
    World w;
    // The service address has to be set before the core is composed, so the first core is dropped
    // and another built.
    w.drop();
    w.updateService = http.url(QStringLiteral("/"));
    w.build(false);
    w.core->start();
    // Moves the clock, waits until no check is running and returns how many requests the server
    // has seen in total.
    const auto checksAfter = [&](qint64 ms) {
        w.clock.advance(ms);
        EXPECT_TRUE(waitUntil([&] { return !w.core->updater.phase().is(UpdatePhase::Kind::checking); }));
        return http.count(QStringLiteral("/api/update"));
    };
    EXPECT_EQ(checksAfter(Updater::firstCheckDelayMs), 1);
    // Another minute brings no request, so the next one can only come from the wake signal.
    EXPECT_EQ(checksAfter(60 * 1000), 1);

    Q_EMIT w.wake.woke();
    // One millisecond short of the delay nothing is sent; the next step completes the 12,000 ms
    // and brings the second request.
    EXPECT_EQ(checksAfter(Updater::wakeDelayMs - 1), 1);
    EXPECT_EQ(checksAfter(1), 2);
    // A wake brings a single check, so the total stays at 2 a minute later.
    EXPECT_EQ(checksAfter(60 * 1000), 2);
}
