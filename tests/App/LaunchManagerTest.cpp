// The launch items kept in step with the settings, over launch items that behave as the
// system's do, in a temporary data directory.
#include "App/LaunchManager.h"

#include "Storage/Paths.h"
#include "Storage/Settings.h"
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

    Fixture()
    {
        Paths::ensure(data);
        QFile file(program);
        file.open(QIODevice::WriteOnly);
        file.write("12345");
    }
    LaunchManager manager(bool applies = true, bool isAgent = false)
    {
        return LaunchManager(items, {applies, isAgent, data, program});
    }
};

} // namespace

TEST(LaunchManager, SyncOnLaunchTruthTable)
{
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
        bool launchAtLoginAfter;
        bool stamped;
        int writes;
        bool logsReRegistration;
    };
    const Row rows[] = {
        {"bare executable or data override", false, false, false, true, State::notRegistered, true, State::enabled,
         {}, true, false, 0, false},
        {"first start, defaults", true, false, false, true, State::notRegistered, false, State::notRegistered,
         {"login?", "login+", "agent?", "login?"}, true, false, 1, false},
        {"first start, launch at login off", true, false, false, false, State::notRegistered, false,
         State::notRegistered, {"login?", "agent?", "login?"}, false, false, 1, false},
        {"first start, login item already there", true, false, false, true, State::enabled, false,
         State::notRegistered, {"login?", "agent?", "login?"}, true, false, 1, false},
        {"later start after the user removed the login item", true, false, true, true, State::notRegistered, false,
         State::notRegistered, {"agent?", "login?"}, false, false, 0, false},
        {"later start after the user turned the login item off", true, false, true, true, State::other, false,
         State::notRegistered, {"agent?", "login?"}, false, false, 0, false},
        {"keep-alive on, ordinary start, agent enabled", true, false, true, false, State::notRegistered, true,
         State::enabled, {"agent?", "agent-", "agent+", "login?"}, false, true, 1, true},
        {"keep-alive on, ordinary start, agent not registered", true, false, true, false, State::notRegistered, true,
         State::notRegistered, {"agent?", "agent+", "login?"}, false, true, 1, true},
        {"keep-alive on, the agent's own start", true, true, true, false, State::notRegistered, true, State::enabled,
         {"login?"}, false, false, 0, false},
        {"keep-alive off, ordinary start, agent still enabled", true, false, true, true, State::enabled, false,
         State::enabled, {"agent?", "agent-", "login?"}, true, false, 0, false},
        {"keep-alive off, the agent's own start", true, true, true, true, State::enabled, false, State::enabled,
         {"login?"}, true, false, 0, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        Fixture f;
        f.items.login = row.login;
        f.items.agent = row.agent;
        Settings settings;
        settings.launchDecided = row.launchDecided;
        settings.launchAtLogin = row.launchAtLogin;
        settings.keepAliveAgent = row.keepAlive;
        const Settings before = settings;
        FileWrites writes(f.data, Settings::fileName());
        ASSERT_TRUE(writes.isValid());
        TestEnv::markLog();
        f.manager(row.applies, row.isAgent).syncOnLaunch(settings, Store(f.data));
        EXPECT_EQ(f.items.calls, row.calls);
        EXPECT_EQ(settings.launchAtLogin, row.launchAtLoginAfter);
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

TEST(LaunchManager, SetLoginItemTruthTable)
{
    struct Row {
        bool on;
        State state;
        std::optional<QString> error;
        QStringList calls;
        std::optional<QString> answer;
    };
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
        EXPECT_EQ(f.manager().setLoginItem(row.on), row.answer);
        EXPECT_EQ(f.items.calls, row.calls);
    }
}

TEST(LaunchManager, SetKeepAliveTruthTable)
{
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
        QString logs;
        bool flag;
    };
    const Row rows[] = {
        {"on, login item enabled", true, false, State::enabled, State::enabled, {}, {},
         {"agent?", "agent-", "agent+", "login?", "login-"}, {}, "崩溃后自动重启：已注册，等 systemd 起的实例接手", false},
        {"on, registration refused: the login item stays", true, false, State::notRegistered, State::enabled,
         "Failed to connect to bus", {}, {"agent?", "agent+"}, "Failed to connect to bus", "", false},
        {"off in an ordinary instance, even when not registered", false, false, State::notRegistered, State::other,
         "Unit file does not exist", {}, {"agent-"}, "Unit file does not exist", "", false},
        {"off in the agent's instance", false, true, State::enabled, State::notRegistered, {}, {}, {"ordinary"}, {},
         "崩溃后自动重启：关闭，已起普通实例接手，由它注销", true},
        {"off in the agent's instance, no ordinary instance", false, true, State::enabled, State::notRegistered, {},
         "systemd-run：没有用户管理器", {"ordinary", "agent-"}, {},
         "崩溃后自动重启：起普通实例失败 systemd-run：没有用户管理器，直接注销", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.situation);
        Fixture f;
        f.items.agent = row.agent;
        f.items.login = row.login;
        f.items.agentError = row.agentError;
        f.items.ordinaryError = row.ordinaryError;
        TestEnv::markLog();
        EXPECT_EQ(f.manager(true, row.isAgent).setKeepAlive(row.on), row.answer);
        EXPECT_EQ(f.items.calls, row.calls);
        const QString log = TestEnv::logSinceMark();
        if (row.logs.isEmpty()) {
            EXPECT_FALSE(log.contains("崩溃后自动重启")) << log.toStdString();
        } else {
            EXPECT_TRUE(log.contains(row.logs)) << log.toStdString();
            EXPECT_EQ(log.count("崩溃后自动重启"), 1) << log.toStdString();
        }
        EXPECT_EQ(QFile::exists(LaunchManager::relaunchFlagPath(f.data)), row.flag);
        if (row.flag) {
            EXPECT_EQ(QFile(LaunchManager::relaunchFlagPath(f.data)).size(), 0);
            EXPECT_TRUE(LaunchManager::relaunchFlagIsFresh(f.data, QDateTime::currentDateTime()));
        }
    }
}

TEST(LaunchManager, TheInstallStampIsTheFilesTimeAndSize)
{
    Fixture f;
    const QByteArray path = QFile::encodeName(f.program);
    utimbuf times{1700000000, 1712345678};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    EXPECT_EQ(LaunchManager::installStamp(f.program), "1712345678-5");
    EXPECT_EQ(LaunchManager::installStamp(f.dir.path() + "/gone"), "?");
    EXPECT_EQ(LaunchManager::installStamp(QString()), "?");
}

// A marker counts for 20 s after its time, and as long before it: one dated in the future
// (a clock set back, a copied file) must not count for ever.
TEST(LaunchManager, ARelaunchFlagIsFreshWithinTwentySecondsEitherWay)
{
    const QDateTime now(QDate(2025, 3, 2), QTime(9, 0));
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
    EXPECT_FALSE(LaunchManager::relaunchFlagIsFresh(f.data, QDateTime::currentDateTime()));
    ASSERT_TRUE(LaunchManager::writeRelaunchFlag(f.data));
    const QByteArray path = QFile::encodeName(LaunchManager::relaunchFlagPath(f.data));
    const time_t future = time_t(QDateTime::currentSecsSinceEpoch() + 3600);
    utimbuf times{future, future};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    EXPECT_FALSE(LaunchManager::relaunchFlagIsFresh(f.data, QDateTime::currentDateTime()));
    const time_t soon = time_t(QDateTime::currentSecsSinceEpoch() + 5);
    times = {soon, soon};
    ASSERT_EQ(::utime(path.constData(), &times), 0);
    EXPECT_TRUE(LaunchManager::relaunchFlagIsFresh(f.data, QDateTime::currentDateTime()));
}
