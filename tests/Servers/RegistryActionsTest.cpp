/*
 * Tests the server registry and its add box with a scripted flow in place of real connections.
 * Each registry case builds a Fixture over its own temporary state.json, calls the registry from
 * the test thread, and holds or releases the flow to fix the order in which connects, scripts and
 * closes end. Results come back later, so a case polls with waitFor or drains with settle before
 * it looks at records, statuses, the stored file and the calls the flow recorded. The first group
 * needs no fixture: it checks the pure rules that turn flow results into texts and decisions. Many
 * expectations compare whole records and exact texts, so a changed wording or one more field
 * touched shows up here.
 */
#include "Servers/AddServerBox.h"
#include "Servers/RegistryRules.h"
#include "Servers/ServerRegistry.h"
#include "fixtures/ManualClock.h"

#include "Storage/Json.h"
#include "Storage/DataLayout.h"
#include "Storage/StateStore.h"
#include "Core/WaitPool.h"
#include "fixtures/TestEnv.h"
#include "Servers/ScriptedRegistryFlow.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <memory>
#include <mutex>

using ConnectFlow::Stage;
using Status = ServerRegistry::Status;
using RemoveResult = ServerRegistry::RemoveResult;
using UninstallResult = InstallScript::UninstallResult;

// Readable failures: a record as its stored form.
void PrintTo(const Server& server, std::ostream* out)
{
    *out << QJsonDocument(server.toJson()).toJson(QJsonDocument::Compact).toStdString();
}

namespace {

using namespace ScriptedRegistryFlow;

// A registry over its own state.json, driven by a fake flow. The destructor lets every task
// end before the flow goes.
struct Fixture {
    // Members are destroyed in reverse order: the box first, then the registry it was built on,
    // then the flow, the store and the clock, and the directory last. Keep this order when adding
    // members, since the registry is built from the store and the clock.
    QTemporaryDir dir;
    ManualClock clock;
    // Optional because it can only be opened once the constructor has written the seed file. The
    // optionals below follow the same pattern, and they also let a test end the box and the
    // registry early while the flow lives on.
    std::optional<StateStore> store;
    // Shared: the registry gets it through Flow::bind, while the test keeps this handle to script
    // outcomes and to read the recorded calls, even after the registry has been reset.
    std::shared_ptr<Flow> flow = std::make_shared<Flow>();
    std::optional<ServerRegistry> registry;
    std::optional<AddServerBox> addBox;

    // The servers reach the registry by way of the file and not directly: a separate store saves
    // them and is gone before the real one opens. With an empty list nothing is saved, so the
    // registry starts without a state file.
    explicit Fixture(const QList<Server>& servers = {})
    {
        if (!servers.isEmpty()) {
            StateStore seed{Store(DataLayout(dir.path()))};
            seed.save(servers);
        }
        store.emplace(Store(DataLayout(dir.path())));
        registry.emplace(*store, clock, Flow::bind(flow));
        addBox.emplace(*registry);
    }
    ~Fixture()
    {
        // The release has to come before settle, because a held connect would not end while it is
        // waited for. Only this hold is lifted here: a test that sets holdClose, holdConfig or
        // holdScripts clears it itself.
        flow->hold = false;
        settle();
    }

    // The raw bytes, for before-and-after comparisons that catch a change in any stored field. A
    // file that cannot be opened gives an empty array, so two missing files compare equal.
    QByteArray stateFile() const
    {
        QFile file(DataLayout(dir.path()).stateFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }
    // Parses the file anew on each call, so it shows what a restart would find and not what the
    // registry holds in memory. Content that does not decode is treated as an empty object.
    QList<Server> onDisk() const { return StateFile::fromJson(Json::decodeObject(stateFile()).value_or(QJsonObject())).servers; }
    ServerRegistry& r() { return *registry; }
    AddServerBox& box() { return *addBox; }
    // Waits until every connect has ended and its outcome was handled.
    void finish() { settle(); }
};

// The length comes from strlen, so the text must be terminated and ends at its first zero byte.
PasswordLogin::Secret secret(const char* text)
{
    return PasswordLogin::Secret(text, std::strlen(text));
}

} // namespace

// --- pure rules -------------------------------------------------------------------------------

TEST(RegistryRules, RemovalAndRevocationTexts)
{
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    using R = FlowResult<UninstallResult>;
    // The expected removal is a complete result, while withPassword is only a text: its kind
    // follows from whether the flow succeeded. Once a password has been given, a needsPassword
    // failure no longer leads to another request: the fourth row expects needsPassword from the
    // plain removal but unconfirmed from the removal with a password.
    struct Case {
        R result;
        bool purge;
        RemoveResult remove;
        const char* withPassword;
    };
    const Case cases[] = {
        {R(UninstallResult{1, false}), false, RemoveResult::done("已移除：吊销 1 行钥匙"), "已吊销 1 行钥匙"},
        {R(UninstallResult{1, true}), true, RemoveResult::done("已移除：吊销 1 行钥匙，服务器上的目录已清掉"),
         "已吊销 1 行钥匙，服务器上的目录已清掉"},
        {R(UninstallResult{0, false}), false, RemoveResult::done("已移除：吊销 0 行钥匙"), "已吊销 0 行钥匙"},
        {R(FlowError{"这台是用密码登录的，再输一次密码", FlowError::Kind::needsPassword}), true,
         RemoveResult::needsPassword(server, true),
         "服务器端没清干净：这台是用密码登录的，再输一次密码"},
        // Not confirmed by the server: never "removed", and the removal stays within reach.
        {R(FlowError{"连不上"}), false,
         RemoveResult::unconfirmed(server, false, "已从列表移除，但服务器端没清干净：连不上"), "服务器端没清干净：连不上"},
        {R(FlowError{"密码不对", FlowError::Kind::wrongPassword}), true,
         RemoveResult::unconfirmed(server, true, "已从列表移除，但服务器端没清干净：密码不对"), "服务器端没清干净：密码不对"},
    };
    // Both rules are fed the same flow result, so each row shows how the two differ. The pointer
    // difference printed on failure is the row's index, counted from 0.
    for (const Case& c : cases) {
        EXPECT_EQ(RegistryRules::removeResult(c.result, server, c.purge), c.remove) << &c - cases;
        const RemoveResult withPassword = RegistryRules::uninstallWithPasswordResult(c.result, server, c.purge);
        if (c.result.ok())
            EXPECT_EQ(withPassword, RemoveResult::done(QString::fromUtf8(c.withPassword))) << &c - cases;
        else
            EXPECT_EQ(withPassword, RemoveResult::unconfirmed(server, c.purge, QString::fromUtf8(c.withPassword))) << &c - cases;
    }
}

// What may be on the server decides whether a removal reaches it: an install reported by
// any field, or a connect past its probe. A server never set up is removed at once.
TEST(RegistryRules, TheServerSideIsCleanedWheneverItMayHoldOurs)
{
    // The base case: no install is recorded. The second argument stands for a connect past its
    // probe, and it alone turns the answer to true for the same record. The later records are
    // copies of this one, each with other setup fields filled.
    Server plain = makeServer("203.0.113.7", 22, QStringLiteral("root"), false);
    EXPECT_FALSE(RegistryRules::mayHoldServerSide(plain, false));
    EXPECT_TRUE(RegistryRules::mayHoldServerSide(plain, true));
    Server keyed = plain;
    keyed.setup.keyInstalled = true;
    EXPECT_TRUE(RegistryRules::mayHoldServerSide(keyed, false));
    // A check that failed after the install marks the key not installed; the line is there.
    Server checkFailed = plain;
    checkFailed.setup.receiverVersion = 1;
    checkFailed.setup.remoteDirAbsolute = QStringLiteral("/home/root/yendar");
    EXPECT_TRUE(RegistryRules::mayHoldServerSide(checkFailed, false));
    // The record above has a version and a directory, so either could have decided the answer.
    // Here the directory stands alone, which pins it down as sufficient without a version or a key
    // mark.
    Server onlyDirectory = plain;
    onlyDirectory.setup.remoteDirAbsolute = QStringLiteral("/home/root/yendar");
    EXPECT_TRUE(RegistryRules::mayHoldServerSide(onlyDirectory, false));
}

// The merge starts from the current list, adds what is reported true, takes out what is reported
// false and keeps what the report does not mention. The result is put in the order claude, codex,
// gemini, and a name outside the known tools falls away: gemini and stray with codex reported true
// give codex, gemini. The text is built from the report alone, so in that row it names codex but
// not the gemini kept from before.
TEST(RegistryRules, RuleBlocksMergeInToolOrderAndTexts)
{
    using M = QMap<QString, bool>;
    struct Case {
        QStringList current;
        M reported;
        QStringList merged;
        const char* text;
    };
    const Case cases[] = {
        {{"claude"}, M{{"claude", false}, {"codex", true}}, {"codex"}, "规则块已写入：codex"},
        {{"claude", "codex"}, M{{"claude", false}, {"codex", false}}, {}, "规则块已全部卸载"},
        {{}, M{{"gemini", true}, {"claude", true}}, {"claude", "gemini"}, "规则块已写入：claude、gemini"},
        {{"gemini", "stray"}, M{{"codex", true}}, {"codex", "gemini"}, "规则块已写入：codex"},
        {{"codex"}, M{}, {"codex"}, "规则块已全部卸载"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RegistryRules::mergedRuleBlocks(c.current, c.reported), c.merged) << &c - cases;
        EXPECT_EQ(RegistryRules::rulesText(c.reported), QString::fromUtf8(c.text)) << &c - cases;
    }
}

// --- adding -----------------------------------------------------------------------------------

TEST(RegistryAdd, AListedHostAndPortIsHighlightedAndReconnectedUnchanged)
{
    const Server listed = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    const Server other = makeServer("Box.Example", 2200, std::nullopt, true);
    struct Case {
        const char* input;
        const Server* match;
        std::optional<QString> knownUser;
    };
    const Case cases[] = {
        {"ubuntu@203.0.113.7", &listed, QStringLiteral("ubuntu")},
        {"203.0.113.7", &listed, QStringLiteral("root")},
        {"203.0.113.7:22", &listed, QStringLiteral("root")},
        {"box.EXAMPLE:2200", &other, std::nullopt},
        {"ssh://me@box.example:2200", &other, QStringLiteral("me")},
    };
    for (const Case& c : cases) {
        Fixture f({listed, other});
        f.flow->outcomes = {failedOutcome("不在")};
        // Held, so that the connect cannot end before the checks: the status must still be
        // Connecting, and a handled outcome might change the record or the file that are compared
        // here.
        f.flow->hold = true;
        const QByteArray before = f.stateFile();
        TestEnv::markLog();
        const auto added = f.box().submit(QString::fromUtf8(c.input));
        ASSERT_TRUE(added) << c.input;
        EXPECT_EQ(*added, *c.match) << c.input;
        EXPECT_EQ(f.box().highlighted(), c.match->id) << c.input;
        EXPECT_EQ(f.r().servers().size(), 2) << c.input;
        // Identical bytes, together with the missing log line below, show that submitting a listed
        // address is not treated as an addition, although it does start a connect.
        EXPECT_EQ(f.stateFile(), before) << c.input;
        EXPECT_FALSE(TestEnv::logSinceMark().contains(QStringLiteral("添加服务器"))) << c.input;
        ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; })) << c.input;
        EXPECT_EQ(f.flow->lastConnect().server, *c.match) << c.input;
        EXPECT_EQ(f.flow->lastConnect().knownUser, c.knownUser) << c.input;
        EXPECT_TRUE(f.r().status(c.match->id).is<Status::Connecting>()) << c.input;
    }
}

// Follows one new address through the whole path: parsed by the box, added to the list, written to
// disk, logged, and handed to the flow. The name is the host as typed, capitals included, and the
// remote directory is the default set just before the submit.
TEST(RegistryAdd, ANewAddressBecomesARecordThatIsStoredLoggedAndConnected)
{
    struct Case {
        const char* input;
        const char* host;
        int port;
        std::optional<QString> user;
        const char* logLine;
        QStringList keywords;
    };
    const Case cases[] = {
        {"203.0.113.7", "203.0.113.7", 22, std::nullopt, "添加服务器 203.0.113.7:22", {"203.0.113.7"}},
        {"ubuntu@203.0.113.7:2222", "203.0.113.7", 2222, QStringLiteral("ubuntu"), "添加服务器 ubuntu@203.0.113.7:2222",
         Server::defaultKeywords("203.0.113.7", QStringLiteral("ubuntu"))},
        {"Box.Example", "Box.Example", 22, std::nullopt, "添加服务器 Box.Example:22", {"Box.Example"}},
    };
    for (const Case& c : cases) {
        // The same host on another port is another server.
        Fixture f({makeServer("203.0.113.7", 2200, QStringLiteral("root"), true)});
        f.r().setDefaultRemoteDir(QStringLiteral("~/shots-here"));
        // The record is checked in the state in which it was added. A connect that ended meanwhile
        // could already have filled in its setup, its user or its keywords.
        f.flow->hold = true;
        TestEnv::markLog();
        f.clock.setWall(QDateTime(QDate(2025, 3, 2), QTime(10, 0, 5, 700), QTimeZone::utc()));
        const auto added = f.box().submit(QString::fromUtf8(c.input));
        ASSERT_TRUE(added) << c.input;
        ASSERT_EQ(f.r().servers().size(), 2) << c.input;
        const Server& record = f.r().servers().last();
        EXPECT_EQ(record, *added);
        EXPECT_EQ(record.name, QString::fromUtf8(c.host));
        EXPECT_EQ(record.host, QString::fromUtf8(c.host));
        EXPECT_EQ(record.port, c.port);
        EXPECT_EQ(record.user, c.user);
        EXPECT_FALSE(record.proxyJump);
        EXPECT_TRUE(record.enabled);
        EXPECT_FALSE(record.smartOnly);
        EXPECT_EQ(record.matchKeywords, c.keywords);
        EXPECT_EQ(record.remoteDir, QStringLiteral("~/shots-here"));
        EXPECT_EQ(record.setup, SetupState());
        // The registry's clock, in whole seconds as state.json keeps it.
        EXPECT_EQ(record.addedAt, QDateTime(QDate(2025, 3, 2), QTime(10, 0, 5), QTimeZone::utc()));
        // The outline says "listed already": a new server does not get it.
        EXPECT_EQ(f.box().highlighted(), std::nullopt);
        EXPECT_EQ(f.onDisk(), f.r().servers());
        EXPECT_EQ(TestEnv::logSinceMark().count(QString::fromUtf8(c.logLine)), 1) << TestEnv::logSinceMark().toStdString();
        ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));
        EXPECT_EQ(f.flow->lastConnect().knownUser, c.user);
        // The flow is told of two servers, the seeded one and the new one, so the record has to be
        // in the list before its connect is started.
        EXPECT_EQ(f.flow->lastConnect().allServers, 2);
    }
}

// Rejected input must leave no trace outside the box: no record, no write, no highlight and no
// connect. The two kinds of bad input have their own texts, and the later one replaces the
// earlier. For an address that cannot be parsed only the beginning of the text is fixed here.
TEST(RegistryAdd, ABadAddressOnlySetsTheInputErrorAndAGoodOneClearsIt)
{
    Fixture f({makeServer("203.0.113.7", 22, QStringLiteral("root"), true)});
    const QByteArray before = f.stateFile();
    EXPECT_FALSE(f.box().submit(QStringLiteral("bad host name!")));
    ASSERT_TRUE(f.box().inputError());
    EXPECT_TRUE(f.box().inputError()->startsWith(QStringLiteral("地址不对")));
    EXPECT_FALSE(f.box().submit(QString()));
    EXPECT_EQ(f.box().inputError(), QStringLiteral("先粘上服务器地址"));
    EXPECT_EQ(f.r().servers().size(), 1);
    EXPECT_EQ(f.stateFile(), before);
    EXPECT_FALSE(f.box().highlighted());
    // Drains pending work before counting, since a connect started by mistake would run in the
    // background and might not have been recorded yet.
    settle();
    EXPECT_EQ(f.flow->connectCount(), 0);

    f.flow->outcomes = {failedOutcome("x")};
    EXPECT_TRUE(f.box().submit(QStringLiteral("198.51.100.2")));
    EXPECT_FALSE(f.box().inputError());
}

// --- connecting -------------------------------------------------------------------------------

TEST(RegistryConnect, StatusFollowsStagesAndEndsWithTheOutcome)
{
    // The record starts without a user, so the ubuntu found in it at the end can only come from
    // the connect.
    const Server server = makeServer("203.0.113.7", 22, std::nullopt, false);
    Fixture f({server});
    f.flow->outcomes = {okOutcome("ubuntu", QStringLiteral("web-1"))};
    f.flow->stagesToReport = {Stage::installing, Stage::checking};
    f.flow->hold = true;
    f.r().connect(server.id, QStringLiteral("ubuntu"));
    // Read directly after the call, with no waiting: connect itself must set the status to
    // probing, stamped with the registry's clock, before the flow has reported anything.
    const Status status = f.r().status(server.id);
    const Status::Connecting* started = status.as<Status::Connecting>();
    ASSERT_TRUE(started);
    EXPECT_EQ(started->stage, Stage::probing);
    EXPECT_EQ(started->since, f.clock.elapsedMs());
    const qint64 since = started->since;

    // Waits for the last reported stage only, as installing may come and go between two polls. The
    // start time in the expected status is the first one, so a change of stage must not restart
    // it.
    ASSERT_TRUE(waitFor([&] { return f.r().status(server.id) == Status::connecting(since, Stage::checking); }));
    f.flow->hold = false;
    ASSERT_TRUE(waitFor([&] { return f.r().status(server.id).is<Status::Connected>(); }));
    EXPECT_EQ(f.r().status(server.id), Status::connected("ubuntu", QStringLiteral("web-1")));
    EXPECT_EQ(f.r().servers()[0].user, QStringLiteral("ubuntu"));
    EXPECT_TRUE(f.r().servers()[0].setup.keyInstalled);
    // The learnt user and the key mark have to be stored as well as shown, because the record is
    // read from the file at the next start.
    EXPECT_EQ(f.onDisk(), f.r().servers());
    // Written on the WaitPool after the outcome.
    EXPECT_TRUE(waitFor([] { return QFile::exists(TestEnv::dataDirectory() + QStringLiteral("/ssh_config")); }));
}

TEST(RegistryConnect, FailuresShowTheTextWithoutTheMarker)
{
    struct Case {
        ConnectFlow::Outcome outcome;
        Status status;
    };
    // An outcome made as a success but without a login name. The registry must not show it as
    // connected: the third row expects a failure that carries the outcome's own text and does not
    // ask for a password.
    ConnectFlow::Outcome okWithoutUser = okOutcome("x");
    okWithoutUser.update.user = std::nullopt;
    const Case cases[] = {
        {failedOutcome("这台要密码", true), Status::failed("这台要密码", true)},
        {failedOutcome("连不上：Connection refused"), Status::failed("连不上：Connection refused", false)},
        {okWithoutUser, Status::failed("已连接", false)},
    };
    for (const Case& c : cases) {
        const Server server = makeServer("203.0.113.7", 22, std::nullopt, false);
        Fixture f({server});
        f.flow->outcomes = {c.outcome};
        f.r().connect(server.id);
        ASSERT_TRUE(waitFor([&] { return !f.r().status(server.id).is<Status::Connecting>(); }));
        EXPECT_EQ(f.r().status(server.id), c.status) << &c - cases;
    }
}

TEST(RegistryConnect, APasswordShowsInstallingAtOnceAndIsKeptNowhere)
{
    const Server server = makeServer("203.0.113.7", 22, std::nullopt, false);
    Fixture f({server});
    f.flow->outcomes = {failedOutcome("密码不对", true)};
    f.flow->hold = true;
    TestEnv::markLog();
    f.r().connect(server.id, QStringLiteral("root"), secret("s3cret-Pw"));
    ASSERT_TRUE(f.r().status(server.id).as<Status::Connecting>());
    // Without a password a connect starts out as probing; with one the status begins at
    // installing. The check comes before any wait, so this is set by connect itself and not by a
    // report from the flow.
    EXPECT_EQ(f.r().status(server.id).as<Status::Connecting>()->stage, Stage::installing);
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));
    // Shows that the flow did receive the password, which gives the later checks their meaning: it
    // went through the registry and still turns up in no file, log or status.
    EXPECT_EQ(f.flow->lastConnect().password, QByteArray("s3cret-Pw"));
    f.flow->hold = false;
    ASSERT_TRUE(waitFor([&] { return f.r().status(server.id).is<Status::Failed>(); }));
    // The file and the log are searched only after all work has ended, so that a late write or log
    // line is covered too.
    f.finish();
    EXPECT_FALSE(f.stateFile().contains("s3cret-Pw"));
    EXPECT_FALSE(TestEnv::logSinceMark().contains(QStringLiteral("s3cret-Pw")));
    EXPECT_FALSE(f.r().status(server.id).as<Status::Failed>()->message.contains(QStringLiteral("s3cret-Pw")));
}

TEST(RegistryConnect, ASupersededConnectIsCancelledAndItsOutcomeAndStagesDropped)
{
    // Two ways for the old connect to end. If the flow honours the cancel, it stops while the hold
    // is still on. If it ignores the cancel, it runs on until the release and delivers an outcome,
    // which the registry itself has to drop. In both runs the user and the status must be those of
    // the second connect.
    for (const bool flowIgnoresCancel : {false, true}) {
        const Server server = makeServer("203.0.113.7", 22, std::nullopt, false);
        Fixture f({server});
        f.flow->outcomes = {okOutcome("first"), okOutcome("second")};
        f.flow->hold = true;
        f.flow->ignoreCancel = flowIgnoresCancel;
        f.r().connect(server.id);
        ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));
        // Set only after the first connect has been recorded, so that the stage belongs to the
        // second one.
        f.flow->stagesToReport = {Stage::checking};
        f.r().connect(server.id, QStringLiteral("second"), secret("pw"));
        ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 2; }));
        if (!flowIgnoresCancel) {
            // The hold is still on, so a drop from two running connects to one can only come from
            // the cancel. With a flow that ignores it this wait would run out, hence the
            // condition.
            ASSERT_TRUE(waitFor([&] { return f.flow->running == 1; })); // the first one ended
        }
        f.flow->hold = false;
        f.finish();
        EXPECT_EQ(f.r().servers()[0].user, QStringLiteral("second")) << flowIgnoresCancel;
        EXPECT_EQ(f.r().status(server.id), Status::connected("second")) << flowIgnoresCancel;
    }
}

TEST(RegistryConnect, ALateStageOfASupersededConnectLeavesTheNewStatus)
{
    const Server server = makeServer("203.0.113.7", 22, std::nullopt, false);
    Fixture f({server});
    f.flow->outcomes = {failedOutcome("x")};
    f.flow->hold = true;
    f.flow->ignoreCancel = true;
    f.r().connect(server.id);
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));
    f.flow->stagesToReport = {Stage::checking};
    f.r().connect(server.id, std::nullopt, secret("pw"));
    // Taken at once after the second call, so it holds that connect's own start time. The wait
    // below builds its expected status from it, and a status left over from another start would
    // not match.
    const Status fresh = f.r().status(server.id);
    ASSERT_TRUE(fresh.is<Status::Connecting>());
    // Only the new connect reports checking; nothing reports for the old one any more, and a
    // report queued by it is dropped because its task is cancelled.
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 2; }));
    ASSERT_TRUE(waitFor([&] {
        return f.r().status(server.id) == Status::connecting(fresh.as<Status::Connecting>()->since, Stage::checking);
    }));
}

// A connect works on the copy of the record it was given, and that copy may be out of date when
// the outcome arrives. The outcome must therefore be merged into the present record: keywords and
// the last probe are taken over, while the name, the smart mode, the enabled switch and the rule
// blocks keep what was set meanwhile.
TEST(RegistryConnect, AnOutcomeTakesOnlyWhatTheFlowOwns)
{
    Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    server.setup.ruleBlocks = {"claude"};
    Fixture f({server});
    ConnectFlow::Outcome outcome = okOutcome("root", QStringLiteral("web-1"));
    outcome.update.matchKeywords = QStringList{"203.0.113.7", "root@", "web-1"};
    f.flow->outcomes = {outcome};
    f.flow->rulesResults = {FlowResult<QMap<QString, bool>>(QMap<QString, bool>{{"codex", true}})};
    f.flow->hold = true;
    f.r().connect(server.id);
    // The edits must come after the flow has its copy, or the outcome would not be an outdated
    // one.
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));

    // Meanwhile: renamed, switched off, smart mode, and a rule block written.
    Server edited = f.r().servers()[0];
    edited.name = QStringLiteral("办公室");
    edited.smartOnly = true;
    // A rename and smart mode on a server whose key is installed do not start a new connect. That
    // matters here: a reconnect would supersede the held one, and its outcome would be dropped
    // instead of merged.
    f.r().update(edited);
    f.r().setEnabled(server.id, false);
    bool rulesDone = false;
    f.r().applyRules(server.id, {"claude", "codex"}, {}, [&](QString, bool) { rulesDone = true; });
    // The script can finish although hold is set, because hold stops connects only and scripts
    // have holdScripts. It reports codex alone, so the claude expected below is the block recorded
    // before.
    ASSERT_TRUE(waitFor([&] { return rulesDone; }));

    f.flow->hold = false;
    ASSERT_TRUE(waitFor([&] { return f.r().status(server.id).is<Status::Connected>(); }));
    const Server& now = f.r().servers()[0];
    EXPECT_EQ(now.name, QStringLiteral("办公室"));
    EXPECT_TRUE(now.smartOnly);
    EXPECT_FALSE(now.enabled);
    EXPECT_EQ(now.setup.ruleBlocks, (QStringList{"claude", "codex"}));
    EXPECT_EQ(now.matchKeywords, (QStringList{"203.0.113.7", "root@", "web-1"}));
    EXPECT_EQ(now.setup.lastProbe->hostname, QStringLiteral("web-1"));
    EXPECT_EQ(f.onDisk(), f.r().servers());
}

TEST(RegistryConnect, AKeyLeftUnrestrictedTakesTheServerOutOfUploadsButKeepsItMarked)
{
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), false);
    Fixture f({server});
    // A failure that still reports the key as installed, since its line could not be deleted from
    // the server. The two consequences are separate: the mark stays, so a later removal still
    // cleans the server side, and the server is switched off, so it is no longer among the active
    // ones.
    ConnectFlow::Outcome outcome = failedOutcome("钥匙没受限制；服务器上的钥匙行没能删掉");
    outcome.update.keyInstalled = true;
    outcome.unrestrictedKeyLeft = true;
    f.flow->outcomes = {outcome};
    f.r().connect(server.id);
    ASSERT_TRUE(waitFor([&] { return f.r().status(server.id).is<Status::Failed>(); }));
    EXPECT_TRUE(f.r().servers()[0].setup.keyInstalled);
    EXPECT_FALSE(f.r().servers()[0].enabled);
    EXPECT_TRUE(f.r().activeServers().isEmpty());
    EXPECT_FALSE(f.onDisk()[0].enabled);
}

TEST(RegistryConnect, RecheckAllStartsEveryServerAtOnce)
{
    // Disabled and never set up, to show that a recheck leaves out neither kind.
    Server off = makeServer("c.example", 22, std::nullopt, false);
    off.enabled = false;
    Fixture f({makeServer("a.example", 22, QStringLiteral("root"), true), makeServer("b.example", 22, QStringLiteral("ubuntu"), true), off});
    f.flow->outcomes = {failedOutcome("x")};
    f.flow->hold = true;
    f.r().recheckAll();
    for (const Server& server : f.r().servers())
        EXPECT_EQ(f.r().status(server.id).as<Status::Connecting>()->stage, Stage::probing) << server.host.toStdString();
    // All three have to be running while the hold is on. If they were started one after another,
    // the first held connect would block the rest and the count would stay at 1.
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 3 && f.flow->running == 3; }));
    // Collected by host because the order in which the background tasks begin is not fixed.
    QMap<QString, std::optional<QString>> users;
    for (const auto& call : f.flow->connects)
        users.insert(call.server.host, call.knownUser);
    EXPECT_EQ(users.value("a.example"), QStringLiteral("root"));
    EXPECT_EQ(users.value("b.example"), QStringLiteral("ubuntu"));
    EXPECT_EQ(users.value("c.example"), std::nullopt);
}

// An identifier that is not listed makes each call a no-op. The completions are not called either,
// so a caller must not wait for one after passing an unknown identifier. The update of a stranger
// must not add it to the list, and the single status at the end belongs to the listed server.
TEST(RegistryConnect, UnknownIdentifiersDoNothing)
{
    Fixture f({makeServer("a.example", 22, QStringLiteral("root"), true)});
    const QByteArray before = f.stateFile();
    const QUuid nobody = QUuid::createUuid();
    f.r().connect(nobody);
    f.r().reinitialize(nobody);
    Server stranger = makeServer("b.example", 22, QStringLiteral("root"), true);
    f.r().update(stranger);
    bool called = false;
    f.r().remove(nobody, true, [&](RemoveResult) { called = true; });
    f.r().revokeKey(nobody, {}, [&](QString, bool) { called = true; });
    f.r().applyRules(nobody, {"codex"}, {}, [&](QString, bool) { called = true; });
    settle();
    EXPECT_FALSE(called);
    EXPECT_EQ(f.flow->connectCount(), 0);
    EXPECT_EQ(f.stateFile(), before);
    EXPECT_EQ(f.r().status().size(), 1);
}

// --- editing ----------------------------------------------------------------------------------

TEST(RegistryUpdate, ReconnectsOnlyWhenTheConnectionChangedOrTheKeyIsMissing)
{
    // Reconnecting and closing the shared connection are separate decisions, hence two columns. A
    // new remote directory reconnects but leaves the shared connection open, a new host alone
    // closes it without a reconnect, and a new port does both. When the key is missing, even a
    // rename reconnects.
    struct Case {
        const char* what;
        bool keyInstalled;
        std::function<void(Server&)> edit;
        bool reconnect;
        bool closesShared;
    };
    const Case cases[] = {
        {"rename", true, [](Server& s) { s.name = "新名字"; }, false, false},
        {"keywords", true, [](Server& s) { s.matchKeywords = {"prod"}; }, false, false},
        {"smart mode", true, [](Server& s) { s.smartOnly = true; }, false, false},
        {"host alone", true, [](Server& s) { s.host = "203.0.113.8"; }, false, true},
        {"port", true, [](Server& s) { s.port = 2222; }, true, true},
        {"remote dir", true, [](Server& s) { s.remoteDir = "~/other"; }, true, false},
        {"login name", true, [](Server& s) { s.user = "ubuntu"; }, true, true},
        {"login name removed", true, [](Server& s) { s.user = std::nullopt; }, true, true},
        {"jump host", true, [](Server& s) { s.proxyJump = "jump.example"; }, true, true},
        {"rename without key", false, [](Server& s) { s.name = "新名字"; }, true, false},
    };
    for (const Case& c : cases) {
        Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), c.keyInstalled);
        // Rule blocks and the last ping are filled in so that the comparison of whole records
        // below proves that an edit keeps them, even when the install marks are reset.
        server.setup.ruleBlocks = {"codex"};
        server.setup.lastPing = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
        Fixture f({server});
        f.flow->outcomes = {failedOutcome("先前的")};
        f.r().connect(server.id); // a status of its own, to see whether update touches it
        ASSERT_TRUE(waitFor([&] { return f.r().status(server.id).is<Status::Failed>(); }));
        f.flow->hold = true;

        Server edited = f.r().servers()[0];
        c.edit(edited);
        f.r().update(edited);
        Server expected = edited;
        // A change that needs a reconnect makes the recorded install invalid, so the key mark and
        // the absolute directory are cleared before the new connect. The rest of the setup stays
        // as it was. In the row without a key the edited record is expected unchanged.
        if (c.reconnect && c.keyInstalled) {
            expected.setup.keyInstalled = false;
            expected.setup.remoteDirAbsolute = std::nullopt;
        }
        EXPECT_EQ(f.r().servers()[0], expected) << c.what;
        EXPECT_EQ(f.onDisk()[0], expected) << c.what;
        EXPECT_EQ(f.r().status(server.id).is<Status::Connecting>(), c.reconnect) << c.what;
        if (c.reconnect) {
            // The second connect: the first was the one that set up the failed status above.
            ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 2; })) << c.what;
            EXPECT_EQ(f.flow->lastConnect().knownUser, edited.user) << c.what;
        }
        f.flow->hold = false;
        // Closing runs in the background, so the list of closed connections is final only after
        // everything has been drained.
        settle();
        const QList<Server> closed = f.flow->closedServers();
        EXPECT_EQ(closed.size(), c.closesShared ? 1 : 0) << c.what;
        if (c.closesShared && !closed.isEmpty()) {
            EXPECT_EQ(closed[0].port, 22) << c.what; // the old record names the socket
        }
    }
}

// ssh -O exit waits for the master's answer: the main thread must not, whether the connection
// is closed for an edit, a removal or a revocation.
TEST(RegistryUpdate, SharedConnectionsAreClosedOffTheMainThread)
{
    const QThread* mainThread = QThread::currentThread();
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    struct Case {
        const char* what;
        std::function<void(Fixture&, bool& done)> act;
    };
    const Case cases[] = {
        {"edit",
         [&](Fixture& f, bool& done) {
             // The new port also starts a reconnect, which is held so that it does not interfere
             // with the close under test. An edit has no completion, so done is set directly.
             f.flow->hold = true;
             Server edited = server;
             edited.port = 2222;
             f.r().update(edited);
             done = true;
         }},
        {"removal",
         [&](Fixture& f, bool& done) { f.r().remove(server.id, false, [&](RemoveResult) { done = true; }); }},
        {"revocation",
         [&](Fixture& f, bool& done) { f.r().revokeKey(server.id, {}, [&](QString, bool) { done = true; }); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fixture f({server});
        f.flow->holdClose = true;
        bool done = false;
        c.act(f, done);
        // The close has started and is held; the main thread goes on.
        ASSERT_TRUE(waitFor([&] { return !f.flow->closedServers().isEmpty(); }));
        // The call has returned and the close has begun but not ended, which shows that the main
        // thread did not wait for it. The pending events processed next must get through as well
        // while the close is still held.
        EXPECT_EQ(f.flow->closesDone, 0);
        QCoreApplication::processEvents();
        f.flow->holdClose = false;
        // Asks for both conditions together, because the completion and the end of the close may
        // come in either order.
        ASSERT_TRUE(waitFor([&] { return done && f.flow->closesDone == 1; }));
        // The list of threads is filled by the workers, so it is read under the flow's mutex. The
        // lock is declared after the fixture and therefore released before the fixture's
        // destructor drains the remaining work.
        std::lock_guard lock(f.flow->mutex);
        ASSERT_EQ(f.flow->closeThreads.size(), 1);
        EXPECT_NE(f.flow->closeThreads[0], mainThread);
    }
}

// The user's ssh is asked for every server as the configuration is written: never on the main
// thread. Writes go one at a time, and those asked for meanwhile become one with the newest list.
TEST(RegistryUpdate, TheGeneratedConfigurationIsWrittenOffTheMainThreadOneAtATime)
{
    const QThread* mainThread = QThread::currentThread();
    Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    Fixture f({server});
    // The first write is kept open while the three renames come in. It carries the list as of the
    // first rename, and the other two requests merge into one further write: three updates give
    // two writes, the first with 一 and the second with 三.
    f.flow->holdConfig = true;
    for (const char* name : {"一", "二", "三"}) {
        server.name = QString::fromUtf8(name);
        f.r().update(server);
    }
    ASSERT_TRUE(waitFor([&] { return f.flow->configWriting == 1; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.flow->configWriteCount(), 1);
    f.flow->holdConfig = false;
    ASSERT_TRUE(waitFor([&] { return f.flow->configWritesDone == 2; }));
    // Reaching two writes does not rule out a third, so the remaining work is drained before the
    // size is checked.
    settle();
    std::lock_guard lock(f.flow->mutex);
    ASSERT_EQ(f.flow->configWrites.size(), 2);
    EXPECT_EQ(f.flow->configWrites[0][0].name, QStringLiteral("一"));
    EXPECT_EQ(f.flow->configWrites[1], f.r().servers());
    for (QThread* thread : std::as_const(f.flow->configThreads))
        EXPECT_NE(thread, mainThread);
}

TEST(RegistryUpdate, AnEditFromAnOlderCopyKeepsTheSetupLearntSince)
{
    Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    Fixture f({server});
    // A copy by value on purpose: it must not follow the registry when the rule script records its
    // block. The edit made from it then carries an outdated setup without claude, and update has
    // to take the name from it but keep the setup it holds itself.
    const Server sheetCopy = f.r().servers()[0]; // the advanced sheet opens
    f.flow->rulesResults = {FlowResult<QMap<QString, bool>>(QMap<QString, bool>{{"claude", true}})};
    bool rulesDone = false;
    f.r().applyRules(server.id, {"claude"}, {}, [&](QString, bool) { rulesDone = true; });
    ASSERT_TRUE(waitFor([&] { return rulesDone; }));

    Server edited = sheetCopy;
    edited.name = QStringLiteral("办公室");
    f.r().update(edited);
    EXPECT_EQ(f.r().servers()[0].name, QStringLiteral("办公室"));
    EXPECT_EQ(f.r().servers()[0].setup.ruleBlocks, QStringList{"claude"});
    EXPECT_EQ(f.onDisk()[0].setup.ruleBlocks, QStringList{"claude"});
    settle();
    // The setup that differs between the copy and the record must not count as a changed
    // connection, so no connect may be started.
    EXPECT_EQ(f.flow->connectCount(), 0);
}

TEST(RegistryUpdate, ReinitializeClearsTheInstallButKeepsRuleBlocks)
{
    Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    server.setup.ruleBlocks = {"claude", "gemini"};
    server.setup.lastPing = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    Fixture f({server});
    // Keeps the new connect from ending, as its outcome could fill the cleared fields again before
    // they are checked.
    f.flow->hold = true;
    f.r().reinitialize(server.id);
    const SetupState& setup = f.r().servers()[0].setup;
    EXPECT_FALSE(setup.keyInstalled);
    EXPECT_FALSE(setup.receiverVersion);
    EXPECT_FALSE(setup.remoteDirAbsolute);
    EXPECT_EQ(setup.ruleBlocks, (QStringList{"claude", "gemini"}));
    EXPECT_EQ(setup.lastPing, server.setup.lastPing);
    EXPECT_EQ(f.onDisk()[0].setup, setup);
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));
    // The flow must be given the record after the clearing; with the old key mark it would be told
    // of an install that has just been discarded.
    EXPECT_FALSE(f.flow->lastConnect().server.setup.keyInstalled);
    EXPECT_EQ(f.flow->lastConnect().knownUser, QStringLiteral("root"));
}

// --- removing ---------------------------------------------------------------------------------

TEST(RegistryRemove, WithoutAnInstalledKeyIsDoneAtOnceWithoutTheServer)
{
    // With nothing recorded on the server the purge wish makes no difference: the text stays the
    // bare 已移除 and no script is run.
    for (const bool purge : {false, true}) {
        const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), false);
        Fixture f({server});
        std::optional<RemoveResult> result;
        TestEnv::markLog();
        f.r().remove(server.id, purge, [&](RemoveResult r) { result = r; });
        // Checked without waiting: when no server has to be reached, the completion is called
        // before remove returns. Callers must therefore be ready for it to run inside the call.
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, RemoveResult::done("已移除"));
        EXPECT_TRUE(f.r().servers().isEmpty());
        EXPECT_TRUE(f.onDisk().isEmpty());
        EXPECT_TRUE(f.r().status().isEmpty());
        EXPECT_EQ(TestEnv::logSinceMark().count(QStringLiteral("移除服务器 203.0.113.7")), 1);
        settle();
        EXPECT_EQ(f.flow->uninstallCount(), 0);
    }
}

// "已移除" only for what the server confirmed: a server whose check failed after its install
// (key marked not installed, the line still there) and one removed while its connect installs
// both get the server-side clean-up.
TEST(RegistryRemove, AnInstallThatIsNotMarkedIsStillTakenOff)
{
    Server checkFailed = makeServer("203.0.113.7", 22, QStringLiteral("root"), false);
    checkFailed.setup.receiverVersion = 1;
    checkFailed.setup.remoteDirAbsolute = QStringLiteral("/root/yendar");
    const Server installing = makeServer("198.51.100.2", 22, QStringLiteral("root"), false);
    Fixture f({checkFailed, installing});
    f.flow->stagesToReport = {ConnectFlow::Stage::installing};
    f.flow->hold = true;
    f.r().connect(installing.id);
    // The removal has to come after the stage was handled. As long as the connect is only probing,
    // the server counts as untouched and the removal would finish without a script.
    ASSERT_TRUE(waitFor([&] {
        const ServerRegistry::Status status = f.r().status(installing.id);
        const auto* c = status.as<ServerRegistry::Status::Connecting>();
        return c && c->stage == ConnectFlow::Stage::installing;
    }));

    // No uninstall result is scripted, so the flow's default answers with one revoked line, as the
    // expected text shows. Neither record has the key marked, yet both removals must reach the
    // server.
    for (const Server& server : {checkFailed, installing}) {
        std::optional<RemoveResult> result;
        f.r().remove(server.id, false, [&](RemoveResult r) { result = r; });
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        EXPECT_EQ(*result, RemoveResult::done("已移除：吊销 1 行钥匙"));
        EXPECT_EQ(f.flow->uninstalls.last().server.id, server.id);
    }
    EXPECT_EQ(f.flow->uninstallCount(), 2);
    f.flow->hold = false;
}

TEST(RegistryRemove, TheServerSideRunsWithTheConfiguredDirectoryAndAnswersThroughTheCompletion)
{
    using R = FlowResult<UninstallResult>;
    // The text is used only for rows that succeed. For the others the whole expected result is
    // built below from the removed record and the purge flag, which the user interface needs for
    // another try once the record is gone from the list.
    struct Case {
        R answer;
        bool purge;
        bool needsPassword;
        const char* text;
    };
    const Case cases[] = {
        {R(UninstallResult{1, false}), false, false, "已移除：吊销 1 行钥匙"},
        {R(UninstallResult{1, true}), true, false, "已移除：吊销 1 行钥匙，服务器上的目录已清掉"},
        {R(FlowError{"这台是用密码登录的", FlowError::Kind::needsPassword}), true, true, ""},
        {R(FlowError{"超时"}), false, false, ""},
    };
    for (const Case& c : cases) {
        Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
        server.remoteDir = QStringLiteral("~/yendar");
        const Server keep = makeServer("198.51.100.2", 22, QStringLiteral("root"), true);
        Fixture f({server, keep});
        f.flow->uninstallResults = {c.answer};
        // The address is listed already, so this adds nothing and only sets the highlight.
        // Removing a different server must leave that highlight in place.
        f.box().submit(QStringLiteral("198.51.100.2")); // highlights the other one
        std::optional<RemoveResult> result;
        f.r().remove(server.id, c.purge, [&](RemoveResult r) { result = r; });
        // The list changes before the server is reached.
        EXPECT_EQ(f.r().servers().size(), 1);
        EXPECT_EQ(f.onDisk().size(), 1);
        EXPECT_EQ(f.box().highlighted(), keep.id);
        ASSERT_TRUE(waitFor([&] { return result.has_value() && f.flow->closesDone == 1; }));
        ASSERT_EQ(f.flow->closedServers().size(), 1);
        EXPECT_EQ(f.flow->closedServers()[0].id, server.id);
        if (c.needsPassword)
            EXPECT_EQ(*result, RemoveResult::needsPassword(server, c.purge));
        else if (c.answer.ok())
            EXPECT_EQ(*result, RemoveResult::done(QString::fromUtf8(c.text))) << &c - cases;
        else
            EXPECT_EQ(*result, RemoveResult::unconfirmed(server, c.purge, QStringLiteral("已从列表移除，但服务器端没清干净：超时")));
        ASSERT_EQ(f.flow->uninstallCount(), 1);
        // The uninstall is given the directory as configured, and the removal itself passes no
        // password. Where one is needed, the result says so and the caller follows up with
        // uninstallWithPassword.
        EXPECT_EQ(f.flow->uninstalls[0].server.remoteDir, QStringLiteral("~/yendar"));
        EXPECT_EQ(f.flow->uninstalls[0].purge, c.purge);
        EXPECT_TRUE(f.flow->uninstalls[0].password.isEmpty());
    }
}

TEST(RegistryRemove, ThenUninstallWithThePasswordRevokes)
{
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    Fixture f({server});
    f.flow->uninstallResults = {FlowResult<UninstallResult>(FlowError{"这台是用密码登录的", FlowError::Kind::needsPassword}),
                                FlowResult<UninstallResult>(UninstallResult{1, false})};
    std::optional<RemoveResult> result;
    f.r().remove(server.id, false, [&](RemoveResult r) { result = r; });
    ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
    // The result carries the record and the purge flag because the list no longer has them. The
    // second step works from these alone, which is why uninstallWithPassword takes a whole record
    // and not an identifier.
    const auto* needs = result->as<RemoveResult::NeedsPassword>();
    ASSERT_TRUE(needs);
    EXPECT_TRUE(f.r().servers().isEmpty());

    const QByteArray stateBefore = f.stateFile();
    std::optional<RemoveResult> text;
    f.r().uninstallWithPassword(needs->server, secret("pw-123"), needs->purge, [&](RemoveResult t) { text = t; });
    ASSERT_TRUE(waitFor([&] { return text.has_value(); }));
    EXPECT_EQ(*text, RemoveResult::done(QStringLiteral("已吊销 1 行钥匙")));
    EXPECT_EQ(f.flow->uninstalls.last().password, QByteArray("pw-123"));
    EXPECT_EQ(f.flow->uninstalls.last().server, server);
    // The removal was stored in the first step, so the second one has nothing to write, whatever
    // the server answers.
    EXPECT_EQ(f.stateFile(), stateBefore);
}

TEST(RegistryRemove, CancelsTheConnectAndDropsItsOutcome)
{
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), false);
    Fixture f({server});
    f.flow->outcomes = {okOutcome("root")};
    f.flow->hold = true;
    f.flow->ignoreCancel = true; // the outcome comes in after the removal all the same
    f.r().connect(server.id);
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));
    // An empty completion is allowed. The key is not marked and no stage past the probe was
    // reported, so the removal is complete and stored when the call returns, and the snapshot
    // below already shows the final state.
    f.r().remove(server.id, false, {});
    const QByteArray afterRemoval = f.stateFile();
    TestEnv::markLog();
    f.flow->hold = false;
    f.finish();
    EXPECT_TRUE(f.r().servers().isEmpty());
    EXPECT_TRUE(f.r().status().isEmpty());
    EXPECT_EQ(f.stateFile(), afterRemoval);
    // A successful outcome for a server that is gone must not bring it back, set a status, write
    // the file or leave even a log line.
    EXPECT_EQ(TestEnv::logSinceMark(), QString());
}

// --- revoking and rule blocks -----------------------------------------------------------------

// The registry goes (the program quits) while its remote work still runs: what that work hands
// back later must find nothing of it, and no completion is called.
TEST(RegistryLifetime, TasksThatEndAfterTheRegistryLeaveItAlone)
{
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    const Server other = makeServer("198.51.100.2", 22, QStringLiteral("root"), true);
    Fixture f({server, other});
    f.flow->outcomes = {okOutcome("root")};
    f.flow->stagesToReport = {Stage::checking};
    f.flow->hold = true;
    f.flow->ignoreCancel = true; // the connect ends after the registry all the same
    f.flow->holdScripts = true;
    // Counts across all four kinds of remote work, so one completion too many from any of them
    // fails the test.
    std::atomic<int> completions{0};
    f.r().connect(server.id);
    f.r().revokeKey(server.id, {}, [&](QString, bool) { ++completions; });
    f.r().applyRules(server.id, {"claude"}, {}, [&](QString, bool) { ++completions; });
    f.r().remove(other.id, false, [&](RemoveResult) { ++completions; });
    f.r().uninstallWithPassword(other, secret("pw"), false, [&](RemoveResult) { ++completions; });
    // Each task must have started before the registry goes, or the test would not cover late
    // results. The four scripts are the revocation, the rules, the removal and the uninstall with
    // a password.
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1 && f.flow->scriptsStarted == 4; }));

    // The box goes first because it was built on the registry. Both are gone before the holds are
    // lifted, so each result arrives when there is no registry left to take it.
    f.addBox.reset();
    f.registry.reset();
    f.flow->hold = false;
    f.flow->holdScripts = false;
    settle();
    EXPECT_EQ(completions, 0);
    EXPECT_EQ(f.flow->running, 0);
}

TEST(RegistryRevoke, SuccessLeavesTheServerListedAndCancelsItsConnect)
{
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    Fixture f({server});
    f.flow->outcomes = {okOutcome("root")};
    f.flow->hold = true;
    // Lets the held connect deliver its success after the revocation. Were that outcome applied,
    // the key would be marked installed again and the status would read connected.
    f.flow->ignoreCancel = true;
    f.r().connect(server.id);
    ASSERT_TRUE(waitFor([&] { return f.flow->connectCount() == 1; }));

    std::optional<std::pair<QString, bool>> answer;
    f.r().revokeKey(server.id, {}, [&](QString text, bool needs) { answer = {text, needs}; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::make_pair(QStringLiteral("已吊销 1 行钥匙"), false));
    f.flow->hold = false;
    f.finish();
    ASSERT_EQ(f.r().servers().size(), 1);
    const Server& now = f.r().servers()[0];
    EXPECT_FALSE(now.setup.keyInstalled);
    // A revocation clears only the key mark. The directory and the receiver version stay recorded
    // as they were, unlike with reinitialize, which clears them too.
    EXPECT_EQ(now.setup.remoteDirAbsolute, server.setup.remoteDirAbsolute);
    EXPECT_EQ(now.setup.receiverVersion, server.setup.receiverVersion);
    EXPECT_EQ(f.r().status(server.id), Status::failed("钥匙已吊销，再点「连接」可重新装", false));
    EXPECT_TRUE(f.r().activeServers().isEmpty());
    EXPECT_FALSE(f.onDisk()[0].setup.keyInstalled);
    EXPECT_EQ(f.flow->closedServers().size(), 1);
}

TEST(RegistryRevoke, FailureChangesNothingAndSaysWhetherThePasswordIsNeeded)
{
    struct Case {
        FlowError error;
        const char* text;
        bool needs;
    };
    // Only the needsPassword kind sets the flag that asks for a password. The second row gives no
    // kind and the third a wrong password, and both are reported as plain text.
    const Case cases[] = {
        {{"这台是用密码登录的", FlowError::Kind::needsPassword}, "这台是用密码登录的", true},
        {{"还没有登录名，无法吊销"}, "还没有登录名，无法吊销", false},
        // A wrong password is told, not asked for again.
        {{"密码不对", FlowError::Kind::wrongPassword}, "密码不对", false},
    };
    for (const Case& c : cases) {
        const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
        Fixture f({server});
        f.flow->uninstallResults = {FlowResult<UninstallResult>(c.error)};
        f.flow->rulesResults = {FlowResult<QMap<QString, bool>>(c.error)};
        const QByteArray before = f.stateFile();
        std::optional<std::pair<QString, bool>> revoked, rules;
        // Both scripts are started without waiting in between, and they fail with the same error.
        // Afterwards the record, the status and the file must be as before, and the shared
        // connection is still open, since a revocation closes it only on success.
        f.r().revokeKey(server.id, secret("pw"), [&](QString t, bool n) { revoked = {t, n}; });
        f.r().applyRules(server.id, {"codex"}, {}, [&](QString t, bool n) { rules = {t, n}; });
        ASSERT_TRUE(waitFor([&] { return revoked && rules; }));
        EXPECT_EQ(*revoked, std::make_pair(QString::fromUtf8(c.text), c.needs));
        EXPECT_EQ(*rules, std::make_pair(QString::fromUtf8(c.text), c.needs));
        EXPECT_EQ(f.r().servers()[0], server);
        EXPECT_EQ(f.r().status(server.id), Status::unknown());
        EXPECT_EQ(f.stateFile(), before);
        EXPECT_TRUE(f.flow->closedServers().isEmpty());
        EXPECT_EQ(f.flow->uninstalls[0].password, QByteArray("pw"));
        // A revocation keeps the server in use, so it never asks for the directory to be purged.
        EXPECT_FALSE(f.flow->uninstalls[0].purge);
    }
}

TEST(RegistryRevoke, AServerRemovedMeanwhileOnlyGetsTheText)
{
    // Without a key mark the removal below finishes inside its own call, so the record is gone
    // before the results of the two scripts are handled. The completions still get their texts,
    // but there is no record left to update, and nothing may be written or given a status.
    const Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), false);
    Fixture f({server});
    f.flow->rulesResults = {FlowResult<QMap<QString, bool>>(QMap<QString, bool>{{"claude", true}})};
    std::optional<QString> revoked, rules;
    f.r().revokeKey(server.id, {}, [&](QString t, bool) { revoked = t; });
    f.r().applyRules(server.id, {"claude"}, {}, [&](QString t, bool) { rules = t; });
    f.r().remove(server.id, false, {});
    const QByteArray afterRemoval = f.stateFile();
    ASSERT_TRUE(waitFor([&] { return revoked && rules; }));
    EXPECT_EQ(*revoked, QStringLiteral("已吊销 1 行钥匙"));
    EXPECT_EQ(*rules, QStringLiteral("规则块已写入：claude"));
    EXPECT_TRUE(f.r().servers().isEmpty());
    EXPECT_TRUE(f.r().status().isEmpty());
    EXPECT_EQ(f.stateFile(), afterRemoval);
}

TEST(RegistryApplyRules, RecordsWhatIsInPlace)
{
    Server server = makeServer("203.0.113.7", 22, QStringLiteral("root"), true);
    server.setup.ruleBlocks = {"claude"};
    Fixture f({server});
    // The script answers for claude as well, although only codex was asked for: the list passed in
    // is the complete wish, and a tool missing from it is taken off. What gets recorded follows
    // this report, not the wish.
    f.flow->rulesResults = {FlowResult<QMap<QString, bool>>(QMap<QString, bool>{{"claude", false}, {"codex", true}})};
    std::optional<std::pair<QString, bool>> answer;
    f.r().applyRules(server.id, {"codex"}, secret("pw"), [&](QString t, bool n) { answer = {t, n}; });
    ASSERT_TRUE(waitFor([&] { return answer.has_value(); }));
    EXPECT_EQ(*answer, std::make_pair(QStringLiteral("规则块已写入：codex"), false));
    EXPECT_EQ(f.r().servers()[0].setup.ruleBlocks, QStringList{"codex"});
    EXPECT_EQ(f.onDisk()[0].setup.ruleBlocks, QStringList{"codex"});
    EXPECT_EQ(f.flow->rules[0].wanted, QStringList{"codex"});
    EXPECT_EQ(f.flow->rules[0].password, QByteArray("pw"));
    // The quotes are part of the search: it looks for the password as a whole JSON string, so that
    // the same two letters inside a longer value do not fail the test.
    EXPECT_FALSE(f.stateFile().contains("\"pw\""));
}
