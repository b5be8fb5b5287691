// The application state's construction and settings: settings.json read and written in a
// temporary data directory, the side effects of each change in order, and the change notices.
#include "App/AppStateKit.h"

#include "Paste/HotkeyCenter.h"
#include "Paste/PasteController.h"
#include "Updates/Updater.h"
#include "Storage/Log.h"
#include "fixtures/FileWrites.h"
#include "fixtures/TestEnv.h"

#include "fixtures/QtPrinters.h"

#include <QImageReader>

#include <gtest/gtest.h>

using namespace AppStateKit;

namespace {

void writeSettings(const World& w, const char* json)
{
    QFile file(w.data + "/settings.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(json);
}

QStringList grabs(const FakeGlobalHotkeys& hotkeys)
{
    QStringList out;
    for (const QString& call : hotkeys.calls)
        if (call.startsWith("grab"))
            out << call;
    return out;
}

} // namespace

TEST(AppStateSettings, WithoutSettingsJsonTheDefaultsSilentlyAndTheFirstAssignmentCreatesIt)
{
    TestEnv::markLog();
    World w;
    const QString file = w.data + "/settings.json";
    EXPECT_EQ(w.core->settings.settings(), Settings::defaultsFor(w.local));
    EXPECT_FALSE(TestEnv::logSinceMark().contains("settings.json"));
    EXPECT_FALSE(QFile::exists(file));
    EXPECT_FALSE(w.watcher().isStarted());
    EXPECT_TRUE(w.hotkeys.calls.isEmpty()) << "construction starts nothing";
    for (const QTimer* timer : w.timers())
        EXPECT_FALSE(timer->isActive());

    Settings changed = w.core->settings.settings();
    changed.dailyLimit = 100;
    w.core->settings.set(changed);
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(Settings::load(Store(DataLayout(w.data)), Settings()), changed);
}

TEST(AppStateSettings, AnUndecodableSettingsJsonIsLoggedOnceAndGivesTheDefaults)
{
    World w;
    w.drop();
    QFile file(w.data + "/settings.json");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("{\"dailyLimit\": 7,");
    file.close();
    TestEnv::markLog();
    w.build(false);
    EXPECT_EQ(w.core->settings.settings(), Settings::defaultsFor(w.local));
    EXPECT_EQ(TestEnv::logSinceMark().count("读 settings.json 失败，按空处理："), 1);

    // A file with mistyped keys keeps those keys' defaults and the rest.
    w.drop();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(R"({"dailyLimit": "many", "keepHours": 48})");
    file.close();
    w.build(false);
    EXPECT_EQ(w.core->settings.settings().dailyLimit, Settings().dailyLimit);
    EXPECT_EQ(w.core->settings.settings().keepHours, 48);
}

// The paste path's copy and the registry's remote folder are up to date before the file is
// written and before the side effects run.
TEST(AppStateSettings, TheRegistryFollowsEachAssignmentFirst)
{
    World w;
    EXPECT_EQ(w.core->registry.defaultRemoteDir(), w.core->settings.settings().defaultRemoteDir);

    FileWrites writes(w.data, "settings.json");
    Settings changed = w.core->settings.settings();
    changed.defaultRemoteDir = "~/shots-here";
    changed.tokenFormat = "看 %s";
    bool seen = false;
    const auto check = QObject::connect(&w.core->settings, &SettingsController::changed, &w.core->settings, [&] {
        seen = true;
        EXPECT_EQ(w.core->settings.settings(), changed);
        EXPECT_EQ(w.core->registry.defaultRemoteDir(), "~/shots-here");
        EXPECT_EQ(writes.count(), 0) << "the file comes after";
    });
    w.core->settings.set(changed);
    QObject::disconnect(check);
    EXPECT_TRUE(seen);
    EXPECT_EQ(writes.count(), 1);

    // An equal value is written again all the same.
    w.core->settings.set(changed);
    EXPECT_EQ(writes.count(), 2);
}

TEST(AppStateSettings, HotkeyChangesRegisterBothKeysOnlyWhileCapturing)
{
    struct Row {
        const char* change;
        bool capturing;
        std::function<void(Settings&)> edit;
        QStringList grabs;
        QString log; // empty: no hotkey line
    };
    const Row rows[] = {
        {"panel key while capturing", true, [](Settings& s) { s.hotkeyPanel = "⌃⌥5"; },
         {"grab 1 ⌥⌘3", "grab 2 ⌃⌥5"}, "快捷键改为 粘贴 ⌥⌘3 / 面板 ⌃⌥5"},
        {"paste key without a modifier", true, [](Settings& s) { s.hotkeyPaste = "3"; },
         {"grab 1 ⌥⌘3", "grab 2 ⌥⌘4"}, "快捷键改为 粘贴 ⌥⌘3 / 面板 ⌥⌘4"},
        {"before capture is on", false, [](Settings& s) { s.hotkeyPaste = "⌃⌥7"; }, {},
         "快捷键改为 粘贴 ⌃⌥7 / 面板 ⌥⌘4"},
        {"an unrelated field", true, [](Settings& s) { s.dailyLimit = 9; }, {}, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.change);
        World w;
        if (row.capturing)
            w.startCapture();
        w.hotkeys.calls.clear();
        TestEnv::markLog();
        Settings changed = w.core->settings.settings();
        row.edit(changed);
        w.core->settings.set(changed);
        EXPECT_EQ(grabs(w.hotkeys), row.grabs);
        const QString log = TestEnv::logSinceMark();
        if (row.log.isEmpty()) {
            EXPECT_FALSE(log.contains("快捷键改为")) << log.toStdString();
        } else {
            EXPECT_EQ(log.count("快捷键改为"), 1) << log.toStdString();
            EXPECT_TRUE(log.contains(row.log)) << log.toStdString();
        }
    }
}

TEST(AppStateSettings, OutsideTheInstallFolderLaunchSettingsOnlyWriteTheFile)
{
    World w({makeServer("A")}, false);
    FileWrites writes(w.data, "settings.json");
    Settings changed = w.core->settings.settings();
    changed.launchAtLogin = false;
    w.core->settings.set(changed);
    changed.keepAliveAgent = true;
    w.core->settings.set(changed);
    EXPECT_EQ(writes.count(), 2);
    EXPECT_TRUE(w.launchItems.calls.isEmpty());
    EXPECT_EQ(w.core->settings.settings().keepAliveStamp, QString());
}

// One toggle of the keep-alive agent is one write of settings.json, its stamp and the login
// item it replaces included; the login item goes once the agent is on.
TEST(AppStateSettings, KeepAliveOnOrOffWritesOnceAndTakesTheLoginItemsPlace)
{
    World w({makeServer("A")}, true);
    w.launchItems.login = LaunchItems::State::enabled;
    FileWrites writes(w.data, "settings.json");
    TestEnv::markLog();
    Settings changed = w.core->settings.settings();
    ASSERT_TRUE(changed.launchAtLogin);
    changed.keepAliveAgent = true;
    w.core->settings.set(changed);
    // systemctl runs on the waiting pool: the file already holds the outcome.
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(Settings::load(Store(DataLayout(w.data)), Settings()), w.core->settings.settings());
    ASSERT_TRUE(waitUntil([&] { return !w.core->launch.busy(); }));
    EXPECT_EQ(writes.count(), 1);
    EXPECT_EQ(w.core->settings.settings().keepAliveStamp, LaunchManager::installStamp(w.program));
    EXPECT_NE(w.core->settings.settings().keepAliveStamp, "?");
    EXPECT_FALSE(w.core->settings.settings().launchAtLogin);
    // The agent registered, then the login item given up for it by the pass for launch at login.
    EXPECT_EQ(w.launchItems.calls, QStringList({"agent?", "agent+", "login?", "login-"}));
    EXPECT_EQ(w.launchItems.agent, LaunchItems::State::enabled);
    EXPECT_EQ(w.launchItems.login, LaunchItems::State::notRegistered);
    EXPECT_EQ(Settings::load(Store(DataLayout(w.data)), Settings()), w.core->settings.settings());

    w.launchItems.calls.clear();
    changed = w.core->settings.settings();
    changed.keepAliveAgent = false;
    w.core->settings.set(changed);
    ASSERT_TRUE(waitUntil([&] { return !w.core->launch.busy(); }));
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(w.core->settings.settings().keepAliveStamp, QString());
    EXPECT_FALSE(w.core->settings.settings().launchAtLogin);
    EXPECT_EQ(w.launchItems.calls, QStringList({"agent-"}));
    EXPECT_FALSE(TestEnv::logSinceMark().contains("崩溃重启："));
}

// A login item that cannot be written is logged and the user's choice stays; a keep-alive
// agent that cannot be switched on is logged, said, and switched back off, and the login item
// stays as it was.
TEST(AppStateSettings, LaunchItemErrorsAreLoggedAFailedKeepAliveGoesBackOff)
{
    World w({makeServer("A")}, true);
    w.launchItems.loginError = "没有写权限";
    TestEnv::markLog();
    Settings changed = w.core->settings.settings();
    changed.launchAtLogin = false;
    w.launchItems.login = LaunchItems::State::enabled;
    w.core->settings.set(changed);
    EXPECT_FALSE(w.core->settings.settings().launchAtLogin);
    changed.launchAtLogin = true;
    w.launchItems.login = LaunchItems::State::notRegistered;
    w.core->settings.set(changed);
    EXPECT_EQ(TestEnv::logSinceMark().count("自动启动项：没有写权限"), 2);

    w.launchItems.loginError.reset();
    w.launchItems.login = LaunchItems::State::enabled;
    w.launchItems.agentError = "Failed to connect to bus";
    w.launchItems.calls.clear();
    int failures = 0;
    QObject::connect(&w.core->settings, &SettingsController::keepAliveFailureChanged, &w.core->settings, [&] { ++failures; });
    FileWrites writes(w.data, "settings.json");
    TestEnv::markLog();
    changed = w.core->settings.settings();
    changed.keepAliveAgent = true;
    w.core->settings.set(changed);
    ASSERT_TRUE(waitUntil([&] { return !w.core->launch.busy(); }));
    EXPECT_EQ(TestEnv::logSinceMark().count("崩溃重启：Failed to connect to bus"), 1);
    EXPECT_FALSE(w.core->settings.settings().keepAliveAgent);
    EXPECT_EQ(w.core->settings.settings().keepAliveStamp, QString());
    EXPECT_TRUE(w.core->settings.settings().launchAtLogin);
    EXPECT_EQ(w.launchItems.login, LaunchItems::State::enabled);
    EXPECT_EQ(w.launchItems.calls, QStringList({"agent?", "agent+"})) << "nothing undone on a failure";
    EXPECT_EQ(w.core->settings.keepAliveFailure(), "Failed to connect to bus");
    EXPECT_EQ(failures, 1);
    EXPECT_EQ(writes.count(), 2);
    EXPECT_EQ(Settings::load(Store(DataLayout(w.data)), Settings()), w.core->settings.settings());

    // Switched on once it works: the failure goes.
    w.launchItems.agentError.reset();
    changed = w.core->settings.settings();
    changed.keepAliveAgent = true;
    w.core->settings.set(changed);
    ASSERT_TRUE(waitUntil([&] { return !w.core->launch.busy(); }));
    EXPECT_TRUE(w.core->settings.settings().keepAliveAgent);
    EXPECT_FALSE(w.core->settings.keepAliveFailure());
    EXPECT_EQ(failures, 2);
}

// The panel's and the tray's hosts hear of what they show from the objects themselves: a
// server's status, a shot; the tray's update check reaches the updater, which answers.
TEST(AppStateSettings, TheWindowsHostsHearOfServersShotsAndTheUpdater)
{
    World w;
    int panel = 0;
    int tray = 0;
    int updater = 0;
    // Goes before the counts do.
    QObject counting;
    QObject::connect(&w.core->panelHost, &PanelHost::changed, &counting, [&] { ++panel; });
    QObject::connect(&w.core->trayHost, &TrayHost::changed, &counting, [&] { ++tray; });
    QObject::connect(&w.core->updater, &Updater::phaseChanged, &counting, [&] { ++updater; });
    QObject::connect(&w.core->updater, &Updater::manualResultChanged, &counting, [&] { ++updater; });
    w.core->registry.recheckAll();
    ASSERT_TRUE(waitUntil([&] { return w.core->registry.status(w.server("A").id).is<ServerRegistry::Status::Connected>(); }));
    EXPECT_GT(panel, 0) << "server status";

    panel = 0;
    ASSERT_TRUE(w.capture(World::distinct(1)));
    EXPECT_GT(panel, 0) << "a shot";
    EXPECT_GT(tray, 0) << "a shot";

    w.core->trayHost.checkUpdates();
    ASSERT_TRUE(waitUntil([&] { return updater > 0; }));
    ASSERT_TRUE(waitUntil([&] { return w.core->updater.manualResult().has_value(); }, TestEnv::neverMs));
}

// A settings.json edited by hand: a line feed in the token would be Enter in the terminal it
// is typed into, so that value is refused with one log line and the default typed instead;
// the retention the page does not offer is taken.
TEST(AppStateSettings, AHandEditedTokenWithAControlCharacterNeverReachesTheTerminal)
{
    World w;
    w.drop();
    writeSettings(w, R"({"tokenFormat": "截图%d: %s\nwhoami\n", "keepHours": 30, "maxDirBytes": 1000})");
    TestEnv::markLog();
    w.build(false);
    const QString log = TestEnv::logSinceMark();
    EXPECT_EQ(log.count("settings.json 里"), 1) << log.toStdString();
    EXPECT_EQ(log.count("settings.json 里 tokenFormat 的值不能用，用默认值"), 1) << log.toStdString();
    EXPECT_EQ(w.core->settings.settings().keepHours, 30);
    EXPECT_EQ(w.core->settings.settings().maxDirBytes, 1000);

    w.core->start();
    ASSERT_TRUE(waitUntil([&] { return w.core->registry.status(w.server("A").id).is<ServerRegistry::Status::Connected>(); }));
    ASSERT_TRUE(w.capture(World::distinct(1)));
    ASSERT_EQ(w.core->shots.shots().size(), 1);
    w.front.set("XTerm", "dev@a.example");
    w.hotkeys.press("⌥⌘3");
    ASSERT_TRUE(waitUntil([&] { return !w.keys.typed().isEmpty(); }));
    EXPECT_EQ(w.keys.typed(), "截图1: /home/u/yendar/shots/" + w.core->shots.shots().first().name + " ");
}

// Limits that the settings page does not offer, written into settings.json by hand, rule the
// screenshots copied to the clipboard from the start on.
TEST(AppStateSettings, HandEditedLimitsRuleTheScreenshotRoad)
{
    World w;
    w.drop();
    writeSettings(w, R"({"maxLongSide": 2000, "dailyLimit": 1})");
    TestEnv::markLog();
    w.build(false);
    EXPECT_FALSE(TestEnv::logSinceMark().contains("settings.json")) << TestEnv::logSinceMark().toStdString();
    EXPECT_EQ(w.core->settings.settings().maxLongSide, 2000);
    EXPECT_EQ(w.core->settings.settings().dailyLimit, 1);
    w.startCapture();
    w.clock.advance(10'000); // past the watcher's grace

    // A 3000 × 2000 copy is stored 2000 wide.
    w.clipboard.writeImage(TestImages::uiLike({3000, 2000}));
    ASSERT_TRUE(waitUntil([&] { return w.core->shots.shots().size() == 1; }));
    ASSERT_TRUE(w.settle());
    const Shot first = w.core->shots.shots().first();
    EXPECT_EQ(QSize(first.w, first.h), QSize(2000, 1333));
    EXPECT_EQ(QImageReader(first.localPath).size(), QSize(2000, 1333));
    EXPECT_EQ(w.transport->putCount(), 1);

    // The day's one shot is taken: the next copy is refused, with the toast and the log line.
    w.clock.advance(10'000);
    TestEnv::markLog();
    w.clipboard.writeImage(World::distinct(2));
    ASSERT_TRUE(waitUntil([&] { return !w.toasts.isEmpty(); }));
    EXPECT_EQ(w.toasts.last(), (Toast{"今天已到 1 张上限", ToastKind::standing}));
    EXPECT_EQ(TestEnv::logSinceMark().count("来图（剪贴板）跳过：今天已到 1 张上限"), 1);
    ASSERT_TRUE(w.settle());
    EXPECT_EQ(w.core->shots.shots().size(), 1);
    EXPECT_EQ(w.transport->putCount(), 1);

    // A deleted shot no longer counts.
    w.core->shotsHost.remove(first.name);
    ASSERT_TRUE(w.settle());
    w.clock.advance(10'000);
    w.clipboard.writeImage(World::distinct(3));
    ASSERT_TRUE(waitUntil([&] { return w.core->shots.shots().size() == 1 && w.core->shots.shots().first().name != first.name; }));
    ASSERT_TRUE(w.settle());
}
