// The launch items kept in step with the settings, over launch items that behave as the
// system's do, in a temporary data directory.
#include "App/LaunchManager.h"

#include "Platform/Linux/XdgLaunchItems.h"
#include "Storage/Paths.h"
#include "Transfer/ChildProcessRunner.h"
#include "Storage/Settings.h"
#include "Storage/DataLayout.h"
#include "Storage/Store.h"
#include "fixtures/FakeLaunchItems.h"
#include "fixtures/FileWrites.h"
#include "fixtures/TestEnv.h"

#include "fixtures/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

using State = LaunchItems::State;

namespace {

struct Fixture {
    QTemporaryDir dir;
    QString data = dir.path() + "/data";
    QString program = dir.path() + "/yendar";
    FakeLaunchItems items;

    // Creates the data directory, then a program file of exactly five bytes. The size matters: it
    // is the "-5" at the end of the install stamp checked below. The file is closed, and so
    // flushed, when `file` goes out of scope.
    Fixture()
    {
        Paths::ensure(data);
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write("12345");
    }
    // Builds a manager over this fixture's items. The defaults describe an ordinary instance that
    // may touch the launch items; `applies = false` stands for a start that must leave them alone,
    // `isAgent = true` for the instance the agent itself started.
    std::unique_ptr<LaunchManager> manager(bool applies = true, bool isAgent = false)
    {
        return std::make_unique<LaunchManager>(items, LaunchManager::Environment{.applies = applies,
                                                                                 .isAgent = isAgent,
                                                                                 .relaunchFlag = DataLayout(data).relaunchFlag(),
                                                                                 .program = program});
    }
};

// The agent's jobs run on the waiting pool and answer on the main thread.
bool settled(const LaunchManager& manager)
{
    // The answers arrive through the main thread's event loop, so a plain wait would never see
    // `busy()` fall. Tests call this before they read recorded calls or answers, which a job may
    // still be changing.
    return TestEnv::runEventsUntil([&] { return !manager.busy(); }, TestEnv::neverMs);
}

} // namespace

// Runs the start-up pass once for each combination of settings and system state, and compares the
// calls, the changed settings, the file writes and the log.
TEST(LaunchManager, SyncOnLaunchTruthTable)
{
    // The fields down to `agent` are what the start finds, those after it what must hold once the
    // jobs are done. In `calls`, "?" asks for a state, "+" registers and "-" unregisters.
    struct Row {
        const char* situation;
        bool applies;
        bool isAgent;
        bool launchDecided;
        bool launchAtLogin;
        State login;
        bool keepAlive;
        State agent;
        // afterwards
        QStringList calls;
        // Differs from `launchAtLogin` in two rows, both later starts where the login item is no
        // longer enabled: the setting follows the system from true to false instead of registering
        // the item again.
        bool launchAtLoginAfter;
        // True where the agent was registered anew, so `keepAliveStamp` holds the program's
        // current stamp; otherwise the stamp stays empty.
        bool stamped;
        // One write when the first start records its decision or a registration records its stamp.
        // A login setting that merely follows the system is changed in memory without a write
        // here.
        int writes;
        bool logsReRegistration;
    };
    // A first start applies the setting and then reads the state back, hence two "login?". With
    // the defaults that gives "login?", "login+", "login?"; with the item already enabled the
    // "login+" drops out. A later start only asks. An enabled agent is unregistered before it is
    // registered again, while the agent's own start makes no agent call, whether keep-alive is on
    // or off.
    const Row rows[] = {
        {"bare executable or data override", false, false, false, true, State::notRegistered, true, State::enabled,
         {}, true, false, 0, false},
        // The agent's calls come last: they run as a job after the login item's.
        {"first start, defaults", true, false, false, true, State::notRegistered, false, State::notRegistered,
         {"login?", "login+", "login?", "agent?"}, true, false, 1, false},
        {"first start, launch at login off", true, false, false, false, State::notRegistered, false,
         State::notRegistered, {"login?", "login?", "agent?"}, false, false, 1, false},
        {"first start, login item already there", true, false, false, true, State::enabled, false,
         State::notRegistered, {"login?", "login?", "agent?"}, true, false, 1, false},
        {"later start after the user removed the login item", true, false, true, true, State::notRegistered, false,
         State::notRegistered, {"login?", "agent?"}, false, false, 0, false},
        {"later start after the user turned the login item off", true, false, true, true, State::other, false,
         State::notRegistered, {"login?", "agent?"}, false, false, 0, false},
        {"keep-alive on, ordinary start, agent enabled", true, false, true, false, State::notRegistered, true,
         State::enabled, {"login?", "agent?", "agent-", "agent+"}, false, true, 1, true},
        {"keep-alive on, ordinary start, agent not registered", true, false, true, false, State::notRegistered, true,
         State::notRegistered, {"login?", "agent?", "agent+"}, false, true, 1, true},
        {"keep-alive on, the agent's own start", true, true, true, false, State::notRegistered, true, State::enabled,
         {"login?"}, false, false, 0, false},
        {"keep-alive off, ordinary start, agent still enabled", true, false, true, true, State::enabled, false,
         State::enabled, {"login?", "agent?", "agent-"}, true, false, 0, false},
        {"keep-alive off, the agent's own start", true, true, true, true, State::enabled, false, State::enabled,
         {"login?"}, true, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        // A new fixture for each row, so neither recorded calls nor a written settings.json carry
        // over.
        Fixture f;
        f.items.login = row.login;
        f.items.agent = row.agent;
        Settings settings;
        settings.launchDecided = row.launchDecided;
        settings.launchAtLogin = row.launchAtLogin;
        settings.keepAliveAgent = row.keepAlive;
        // Kept for the row that must change nothing, where the whole value is compared and not
        // just the fields listed.
        const Settings before = settings;
        // Watching begins after the data directory exists and before the pass, so the count holds
        // the pass's own writes alone.
        FileWrites writes(f.data, QStringLiteral("settings.json"));
        ASSERT_TRUE(writes.isValid());
        TestEnv::markLog();
        const auto manager = f.manager(row.applies, row.isAgent);
        // Changes `settings` in place; the checks below read the outcome from the same object.
        manager->syncOnLaunch(settings, Store(DataLayout(f.data)));
        ASSERT_TRUE(settled(*manager));
        EXPECT_EQ(f.items.calls, row.calls);
        EXPECT_EQ(settings.launchAtLogin, row.launchAtLoginAfter);
        // A pass that applies leaves the decision taken, even with launch at login off; one that
        // does not apply leaves the flag as it was.
        EXPECT_EQ(settings.launchDecided, row.applies || row.launchDecided);
        EXPECT_EQ(settings.keepAliveStamp, row.stamped ? LaunchManager::installStamp(f.program) : QString());
        EXPECT_EQ(writes.count(), row.writes);
        EXPECT_EQ(TestEnv::logSinceMark().contains("崩溃后自动重启：重新注册，交给 systemd 起的实例"),
                  row.logsReRegistration);
        if (!row.applies) {
            EXPECT_EQ(settings, before);
        }
    }
}

// `setLoginItem` asks for the state first and acts only if it has to.
TEST(LaunchManager, SetLoginItemTruthTable)
{
    // `error` is what the fake reports for a change, `answer` what the caller gets back; empty
    // means success.
    struct Row {
        bool on;
        State state;
        std::optional<QString> error;
        QStringList calls;
        std::optional<QString> answer;
    };
    // `State::other` counts as not enabled: switching on registers the item, switching off leaves
    // it alone. Where nothing has to be removed, the prepared error never surfaces, since no
    // change is attempted: off with `notRegistered` asks once and answers success.
    const Row rows[] = {
        {true, State::enabled, {}, {"login?"}, {}},
        {true, State::notRegistered, {}, {"login?", "login+"}, {}},
        {true, State::other, {}, {"login?", "login+"}, {}},
        {true, State::notRegistered, "没有权限", {"login?", "login+"}, "没有权限"},
        {false, State::enabled, {}, {"login?", "login-"}, {}},
        {false, State::enabled, "没有权限", {"login?", "login-"}, "没有权限"},
        {false, State::notRegistered, "没有权限", {"login?"}, {}},
        {false, State::other, {}, {"login?"}, {}},
    };
    for (const Row& row : rows) {
        Fixture f;
        f.items.login = row.state;
        f.items.loginError = row.error;
        // The manager may be a temporary here because the login item is handled at once and the
        // answer is the return value, with no job left to wait for.
        EXPECT_EQ(f.manager()->setLoginItem(row.on), row.answer);
        EXPECT_EQ(f.items.calls, row.calls);
    }
}

// Switches the agent on or off from an ordinary instance and from the agent's own, with and
// without errors from the system.
TEST(LaunchManager, SetKeepAliveTruthTable)
{
    // `agentError` fails the agent's own calls and `ordinaryError` the start of an ordinary
    // instance. `logs` lists the expected lines completely, and `flag` says whether the relaunch
    // marker is left in the data directory.
    struct Row {
        const char* situation;
        bool on;
        bool isAgent;
        State agent;
        State login;
        std::optional<QString> agentError;
        std::optional<QString> ordinaryError;
        QStringList calls;
        std::optional<QString> answer;
        QStringList logs;
        bool flag;
    };
    // The login item is the caller's: the agent taking its place is a change of settings.
    const Row rows[] = {
        {"on, login item enabled", true, false, State::enabled, State::enabled, {}, {},
         {"agent?", "agent-", "agent+"}, {}, {"崩溃后自动重启：已注册，等 systemd 起的实例接手"}, false},
        {"on, registration refused", true, false, State::notRegistered, State::enabled,
         "Failed to connect to bus", {}, {"agent?", "agent+"}, "Failed to connect to bus", {}, false},
        {"off in an ordinary instance, even when not registered", false, false, State::notRegistered, State::other,
         "Unit file does not exist", {}, {"agent-"}, "Unit file does not exist", {}, false},
        {"off in the agent's instance", false, true, State::enabled, State::notRegistered, {}, {}, {"ordinary"}, {},
         {"崩溃后自动重启：关闭，已起普通实例接手，由它注销"}, true},
        {"off in the agent's instance, no ordinary instance", false, true, State::enabled, State::notRegistered, {},
         "systemd-run：没有用户管理器", {"ordinary", "agent-"}, {},
         {"崩溃后自动重启：关闭，已起普通实例接手，由它注销",
          "崩溃后自动重启：起普通实例失败 systemd-run：没有用户管理器，直接注销"},
         true},
    };
    // Off in an ordinary instance unregisters without asking, so an unregister error reaches the
    // caller. The agent's instance starts an ordinary one and leaves the unregistering to it; only
    // if that start fails does it unregister itself, and the answer is then success because
    // "agent-" worked. The marker exists in both of these cases.
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        Fixture f;
        f.items.agent = row.agent;
        f.items.login = row.login;
        f.items.agentError = row.agentError;
        f.items.ordinaryError = row.ordinaryError;
        TestEnv::markLog();
        const auto manager = f.manager(true, row.isAgent);
        // Two layers: the outer one is empty until the callback has run, the inner one is empty on
        // success. A single optional could not tell "no answer yet" from "no error".
        std::optional<std::optional<QString>> answer;
        manager->setKeepAlive(row.on, [&answer](std::optional<QString> error) { answer = error; });
        EXPECT_TRUE(manager->busy()) << "answered later, on the main thread";
        ASSERT_TRUE(settled(*manager));
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(*answer, row.answer);
        EXPECT_EQ(f.items.calls, row.calls);
        const QString log = TestEnv::logSinceMark();
        // Counting the common prefix catches an extra line that the `contains` checks below would
        // let pass.
        EXPECT_EQ(log.count("崩溃后自动重启"), row.logs.size()) << log.toStdString();
        for (const QString& line : row.logs)
            EXPECT_TRUE(log.contains(line)) << log.toStdString();
        EXPECT_EQ(QFile::exists(DataLayout(f.data).relaunchFlag()), row.flag);
        if (row.flag) {
            // The marker has no content; what counts is that it exists and when it was modified.
            EXPECT_EQ(QFile(DataLayout(f.data).relaunchFlag()).size(), 0);
            EXPECT_TRUE(LaunchManager::relaunchFlagIsFresh(DataLayout(f.data).relaunchFlag(), QDateTime::currentDateTime()));
        }
    }
}

TEST(LaunchManager, TheInstallStampIsTheFilesTimeAndSize)
{
    Fixture f;
    const QByteArray path = QFile::encodeName(f.program);
    // `utimbuf` takes the access time first, then the modification time. Only the second shows up
    // in the stamp: 1712345678 and five bytes give "1712345678-5".
    utimbuf times{1700000000, 1712345678};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    EXPECT_EQ(LaunchManager::installStamp(f.program), "1712345678-5");
    // A missing file and an empty path both give "?" rather than an error, so a real stamp can be
    // told from a failed one.
    EXPECT_EQ(LaunchManager::installStamp(f.dir.path() + "/gone"), "?");
    EXPECT_EQ(LaunchManager::installStamp(QString()), "?");
}

// A marker counts for 20 s after its time, and as long before it: one dated in the future
// (a clock set back, a copied file) must not count for ever.
TEST(LaunchManager, ARelaunchFlagIsFreshWithinTwentySecondsEitherWay)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(9, 0));
    // A positive age lies in the past, a negative one in the future: -5'000 is a marker dated five
    // seconds ahead. The limit itself is excluded on both sides, so 19'999 is fresh and 20'000 is
    // not. The `LL` keeps the year in milliseconds from overflowing an int.
    const struct {
        qint64 ageMs;
        bool fresh;
    } cases[] = {
        {0, true},           {19'999, true},      {20'000, false},   {25'000, false}, {-5'000, true},
        {-19'999, true},     {-20'000, false},    {-3'600'000, false}, {-86'400'000LL * 365, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LaunchManager::isFresh(now.addMSecs(-c.ageMs), now), c.fresh) << c.ageMs;

    Fixture f;
    // No marker has been written yet, and a missing file is not fresh.
    EXPECT_FALSE(LaunchManager::relaunchFlagIsFresh(DataLayout(f.data).relaunchFlag(), QDateTime::currentDateTime()));
    ASSERT_TRUE(LaunchManager::writeRelaunchFlag(DataLayout(f.data).relaunchFlag()));
    const QByteArray path = QFile::encodeName(DataLayout(f.data).relaunchFlag());
    // An hour ahead is far outside the window, so a marker that was just written stops counting
    // once its time is moved there.
    const time_t future = time_t(QDateTime::currentSecsSinceEpoch() + 3600);
    utimbuf times{future, future};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    EXPECT_FALSE(LaunchManager::relaunchFlagIsFresh(DataLayout(f.data).relaunchFlag(), QDateTime::currentDateTime()));
    // Five seconds ahead is inside the window, and `utime` works in whole seconds, so the margin
    // also covers rounding and a slow run.
    const time_t soon = time_t(QDateTime::currentSecsSinceEpoch() + 5);
    times = {soon, soon};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    EXPECT_TRUE(LaunchManager::relaunchFlagIsFresh(DataLayout(f.data).relaunchFlag(), QDateTime::currentDateTime()));
}

// The real launch items and systemctl on a machine without a user manager: switching the agent
// on answers with systemctl's error later, on the main thread, and leaves the login item in
// place and no unit file behind.
TEST(LaunchManager, WithoutAUserManagerTheAgentFailsOffTheMainThreadAndLeavesTheLoginItem)
{
    Fixture f;
    QTemporaryDir config;
    QTemporaryDir runtime; // no manager listens in it
    // The environment belongs to the whole process, so both values are kept and put back at the
    // end for the tests that run after this one.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray savedBus = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    // Both ways to a user manager are closed before systemctl is started: the runtime directory is
    // an empty one and the bus address is gone.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime.path()));
    qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    ChildProcessRunner runner;
    XdgLaunchItems items(runner, {.config = config.path(), .program = f.program});
    // Registered for real beforehand, so that the check at the end has an enabled item that a
    // failed switch could have lost.
    ASSERT_EQ(items.registerLoginItem(), std::nullopt);
    {
        LaunchManager manager(items, {.applies = true, .isAgent = false, .relaunchFlag = f.data, .program = f.program});
        std::optional<std::optional<QString>> answer;
        manager.setKeepAlive(true, [&answer](std::optional<QString> error) { answer = error; });
        EXPECT_TRUE(manager.busy());
        // Holds however quickly systemctl fails: the answer needs the event loop, which has not
        // run since the call.
        EXPECT_FALSE(answer.has_value()) << "systemctl runs on the waiting pool";
        ASSERT_TRUE(settled(manager));
        // Both layers must be filled, the callback run and an error in it, before the next line
        // reads the text.
        ASSERT_TRUE(answer.has_value() && answer->has_value());
        // Only the start is compared: it names the command that failed, while the rest is
        // systemctl's own wording.
        EXPECT_TRUE(answer->value().startsWith("systemctl --user daemon-reload：")) << answer->value().toStdString();
    }
    EXPECT_EQ(items.loginItemState(), State::enabled);
    EXPECT_FALSE(QFile::exists(items.unitPath()));
    // An unset variable and an empty one both read as empty here, and either is restored as unset.
    if (savedRuntime.isEmpty())
        qunsetenv("XDG_RUNTIME_DIR");
    else
        qputenv("XDG_RUNTIME_DIR", savedRuntime);
    // The address was unset above, so there is something to do only if it had a value.
    if (!savedBus.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", savedBus);
}

// Before the updater's hand-off: an enabled agent is disabled in a job, off the main thread,
// and the caller hears of it later, on the main thread.
TEST(LaunchManager, DisablingTheAgentForTheHandOffAnswersLater)
{
    // Unlike switching keep-alive off, this asks first, so an agent that is not registered gets no
    // "agent-".
    const struct {
        const char* situation;
        State agent;
        QStringList calls;
    } rows[] = {
        {"enabled", State::enabled, {"agent?", "agent-"}},
        {"not registered", State::notRegistered, {"agent?"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.situation);
        Fixture f;
        f.items.agent = row.agent;
        const auto manager = f.manager();
        bool answered = false;
        // The callback carries no error and runs in both rows, so a caller waiting to go on is not
        // left hanging when there was nothing to disable.
        manager->disableAgentIfEnabled([&] { answered = true; });
        EXPECT_FALSE(answered) << "asked on the main thread, answered later";
        ASSERT_TRUE(settled(*manager));
        EXPECT_TRUE(answered);
        EXPECT_EQ(f.items.calls, row.calls);
    }
}
