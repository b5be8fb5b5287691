/*
 * Checks the server list against a real state file in a temporary folder: what loading gives, what
 * switching a server writes, logs and signals, and what has to stay untouched. A test of the
 * registry seeds the folder through Fixture, builds the registry on that fixture's store and
 * compares the registry's list with the store's shared state or the file's bytes. The fixture
 * comes before the registry in those tests, so it is destroyed after it. Log checks set a mark
 * right before the step they watch and read what came after it. The tests at the end compare plain
 * result values and stage texts and need no folder.
 */
#include "Servers/AddServerBox.h"
#include "Servers/ServerRegistry.h"
#include "Servers/SystemRegistryFlow.h"
#include "Core/Clock.h"

#include "Storage/Json.h"
#include "Storage/DataLayout.h"
#include "Storage/StateStore.h"
#include "fixtures/TestEnv.h"

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The default identifier is made anew at each call, so two servers differ unless the caller passes
// one, as the duplicate test does.
Server makeServer(const QString& host, bool enabled, bool keyInstalled, QUuid id = QUuid::createUuid())
{
    Server server;
    server.id = id;
    server.name = host;
    server.host = host;
    server.enabled = enabled;
    server.setup.keyInstalled = keyInstalled;
    server.addedAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC); // whole seconds survive the file
    return server;
}

// A missing file and an empty one both give an empty array, so tests that care whether the file
// exists ask QFile::exists instead.
QByteArray readState(const QTemporaryDir& dir)
{
    QFile file(DataLayout(dir.path()).stateFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A data directory whose state.json holds these servers.
struct Fixture {
    // Declared before the store, so the store is destroyed first and the folder is removed after
    // it.
    QTemporaryDir dir;
    // Optional because the store may be built only after the seed has been written, in the
    // constructor's body.
    std::optional<StateStore> store;

    explicit Fixture(const QList<Server>& servers)
    {
        // An empty list writes nothing, so the store then opens a folder that has no state file.
        if (!servers.isEmpty()) {
            // A separate store writes the seed and is gone before the tested one is built, so the
            // list reaches the tested one through the file.
            StateStore seed{Store(DataLayout(dir.path()))};
            seed.save(servers);
        }
        store.emplace(Store(DataLayout(dir.path())));
    }
};

// Counts one signal's emissions (QtTest is not linked).
struct Spy {
    int n = 0;
    template <typename Sender, typename Signal>
    Spy(const Sender* sender, Signal signal)
    {
        // The lambda holds a pointer to this Spy and the connection lasts as long as the sender,
        // so the Spy must stay at one address and outlive the last emission. Sender and test share
        // a thread, so the count is up to date as soon as the emitting call returns.
        QObject::connect(sender, signal, sender, [this] { ++n; });
    }
    int count() const { return n; }
};

// The program's own server work over the fixture's folder.
std::shared_ptr<RegistryFlow> systemFlow(const StateStore& store)
{
    return SystemRegistryFlow::forAccount(TestEnv::localSystem(), store.store().layout());
}

// Comparing host names checks membership and order together, and a failure prints readable names.
QStringList hostsOf(const QList<Server>& servers)
{
    QStringList hosts;
    for (const Server& server : servers)
        hosts.append(server.host);
    return hosts;
}

} // namespace

TEST(ServerRegistry, NoServersGivesEmptyListAndStatusAndWritesNothing)
{
    Fixture f({});
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    EXPECT_TRUE(registry.servers().isEmpty());
    EXPECT_TRUE(registry.status().isEmpty());
    AddServerBox box(registry);
    EXPECT_FALSE(box.inputError());
    EXPECT_FALSE(box.highlighted());
    EXPECT_EQ(registry.defaultRemoteDir(), QStringLiteral("~/yendar"));
    // Checked last, so it covers loading, the getters and the box: none of them may create the
    // file.
    EXPECT_FALSE(QFile::exists(DataLayout(f.dir.path()).stateFile()));
}

TEST(ServerRegistry, LoadsTheListInOrderWithEveryServerUnknown)
{
    // The hosts are out of alphabetical order, so a load that sorted them would fail the
    // comparison below.
    const QList<Server> servers{makeServer("b.example", true, true), makeServer("a.example", false, false)};
    Fixture f(servers);
    // Taken before the registry exists, to catch a load that rewrites the file even with equal
    // content in another form.
    const QByteArray before = readState(f.dir);
    TestEnv::markLog();
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    EXPECT_EQ(registry.servers(), servers);
    ASSERT_EQ(registry.status().size(), 2);
    for (const Server& server : servers)
        EXPECT_EQ(registry.status(server.id), ServerRegistry::Status::unknown());
    EXPECT_EQ(readState(f.dir), before);
    EXPECT_EQ(TestEnv::logSinceMark(), QString());
}

TEST(ServerRegistry, ActiveServersAreEnabledWithTheKeyInstalledInListOrder)
{
    struct Case {
        const char* host;
        bool enabled;
        bool keyInstalled;
        bool active;
    };
    // The first four rows are the four combinations of the two flags. The fifth is a second active
    // server after three inactive ones, so the expected list is on-with-key, then
    // second-on-with-key, and order is tested too.
    const Case cases[] = {
        {"on-with-key", true, true, true},
        {"on-without-key", true, false, false},
        {"off-with-key", false, true, false},
        {"off-without-key", false, false, false},
        {"second-on-with-key", true, true, true},
    };
    QList<Server> servers;
    QStringList expected;
    for (const Case& c : cases) {
        servers.append(makeServer(c.host, c.enabled, c.keyInstalled));
        if (c.active)
            expected.append(c.host);
    }
    Fixture f(servers);
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    EXPECT_EQ(hostsOf(registry.activeServers()), expected);
    EXPECT_EQ(hostsOf(ServerRegistry::activeOf(servers)), expected);
}

TEST(ServerRegistry, LookupAndSwitchActOnTheFirstOfTwoRecordsWithOneIdentifier)
{
    const QUuid id = QUuid::createUuid();
    Server first = makeServer("first.example", true, true, id);
    Server second = makeServer("second.example", true, true, id);
    Fixture f({first, second});
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    ASSERT_TRUE(registry.server(id));
    EXPECT_EQ(registry.server(id)->host, QStringLiteral("first.example"));
    EXPECT_FALSE(registry.server(QUuid::createUuid()));

    // Both records match the identifier, but the switch stops at the first: index 0 goes off and
    // index 1 stays on.
    registry.setEnabled(id, false);
    EXPECT_FALSE(registry.servers()[0].enabled);
    EXPECT_TRUE(registry.servers()[1].enabled);
}

TEST(ServerRegistry, SetEnabledWritesStateAndLogsEvenWithoutAChange)
{
    Server server = makeServer("203.0.113.7", true, true);
    // The name differs from the host so that the log check can tell them apart: the line has to
    // carry the host and not the name.
    server.name = QStringLiteral("办公室");
    Fixture f({server});
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    Spy changed(&registry, &ServerRegistry::serversChanged);
    // The seed already made this file. With it gone, its presence after the next call proves a
    // write.
    QFile::remove(DataLayout(f.dir.path()).stateFile());

    TestEnv::markLog();
    registry.setEnabled(server.id, true); // already on
    EXPECT_TRUE(QFile::exists(DataLayout(f.dir.path()).stateFile()));
    EXPECT_EQ(TestEnv::logSinceMark().count(QStringLiteral("203.0.113.7 同步开")), 1);
    EXPECT_FALSE(TestEnv::logSinceMark().contains(QStringLiteral("办公室")));

    TestEnv::markLog();
    registry.setEnabled(server.id, false);
    EXPECT_EQ(TestEnv::logSinceMark().count(QStringLiteral("203.0.113.7 同步关")), 1);
    // One signal for each call, the one that changed nothing included.
    EXPECT_EQ(changed.count(), 2);

    // The list in memory, the shared state and the file agree; the live status is not written.
    EXPECT_EQ(f.store->state().servers, registry.servers());
    const auto object = Json::decodeObject(readState(f.dir));
    ASSERT_TRUE(object);
    const StateFile onDisk = StateFile::fromJson(*object);
    ASSERT_EQ(onDisk.servers.size(), 1);
    EXPECT_FALSE(onDisk.servers[0].enabled);
    EXPECT_FALSE(readState(f.dir).contains("status"));
    EXPECT_FALSE(readState(f.dir).contains("unknown"));
    EXPECT_EQ(registry.status(server.id), ServerRegistry::Status::unknown());
}

TEST(ServerRegistry, SetEnabledOfAnUnknownServerDoesNothingAtAll)
{
    Fixture f({makeServer("a.example", true, true)});
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    Spy changed(&registry, &ServerRegistry::serversChanged);
    const QByteArray before = readState(f.dir);
    TestEnv::markLog();
    registry.setEnabled(QUuid::createUuid(), false);
    EXPECT_EQ(readState(f.dir), before);
    EXPECT_EQ(TestEnv::logSinceMark(), QString());
    EXPECT_EQ(changed.count(), 0);
    EXPECT_TRUE(registry.servers()[0].enabled);
}

TEST(ServerRegistry, SavingKeepsTheShotHalfOfTheState)
{
    Server server = makeServer("a.example", true, true);
    Fixture f({server});
    Shot shot;
    shot.n = 3;
    shot.name = QStringLiteral("20250301-160509-3.png");
    ShotSection shots;
    shots.shots.append(shot);
    // Saved before the registry writes its servers, so a server save that replaced the whole file
    // would lose this shot.
    f.store->save(shots);
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    registry.setEnabled(server.id, false);
    const StateFile onDisk = StateFile::fromJson(*Json::decodeObject(readState(f.dir)));
    ASSERT_EQ(onDisk.shots.size(), 1);
    EXPECT_EQ(onDisk.shots[0].name, shot.name);
}

TEST(ServerRegistry, ANewDefaultRemoteDirLeavesListedServersAlone)
{
    Server server = makeServer("a.example", true, true);
    // The same text as the initial default. A server that followed the default instead of keeping
    // its own value would show ~/shots-here below.
    server.remoteDir = QStringLiteral("~/yendar");
    Fixture f({server});
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    registry.setDefaultRemoteDir(QStringLiteral("~/shots-here"));
    EXPECT_EQ(registry.defaultRemoteDir(), QStringLiteral("~/shots-here"));
    EXPECT_EQ(registry.servers()[0].remoteDir, QStringLiteral("~/yendar"));
    EXPECT_EQ(f.store->state().servers[0].remoteDir, QStringLiteral("~/yendar"));
}

TEST(ServerRegistry, InputErrorSignalsOnlyOnAChange)
{
    Fixture f({});
    ServerRegistry registry(*f.store, Clock::system(), systemFlow(*f.store));
    AddServerBox box(registry);
    Spy changed(&box, &AddServerBox::inputErrorChanged);
    box.setInputError(QStringLiteral("地址不对"));
    box.setInputError(QStringLiteral("地址不对"));
    box.setInputError(std::nullopt);
    // No error to a text is one change, the same text again is none, and clearing it is the
    // second.
    EXPECT_EQ(changed.count(), 2);
    EXPECT_FALSE(box.inputError());
}

TEST(ServerRegistryStatus, EqualOnlyWithTheSameCaseAndData)
{
    using S = ServerRegistry::Status;
    const qint64 t0 = 1'000'000;
    struct Case {
        S a;
        S b;
        bool equal;
    };
    // The rows vary one part at a time: stage, start time, host name, user, credentials flag. The
    // last two compare different cases with empty texts, where nothing but the case tells them
    // apart.
    const Case cases[] = {
        {S::unknown(), S(), true},
        {S::connecting(t0, ConnectFlow::Stage::probing), S::connecting(t0, ConnectFlow::Stage::probing), true},
        {S::connecting(t0, ConnectFlow::Stage::probing), S::connecting(t0, ConnectFlow::Stage::checking), false},
        {S::connecting(t0, ConnectFlow::Stage::probing), S::connecting(t0 + 1000, ConnectFlow::Stage::probing),
         false},
        {S::connected("u"), S::connected("u", std::nullopt), true},
        {S::connected("u"), S::connected("u", QStringLiteral("box")), false},
        {S::connected("u", QStringLiteral("box")), S::connected("v", QStringLiteral("box")), false},
        {S::failed("m", false), S::failed("m", false), true},
        {S::failed("m", false), S::failed("m", true), false},
        {S::failed("", false), S::unknown(), false},
        {S::connected(""), S::failed("", false), false},
    };
    // The loop variable has to be a reference: the row number printed on failure is its address
    // minus the start of the table.
    for (const Case& c : cases)
        EXPECT_EQ(c.a == c.b, c.equal) << &c - cases;
    EXPECT_EQ(S::connected("u", QStringLiteral("box")).as<S::Connected>()->hostname, QStringLiteral("box"));
    EXPECT_TRUE(S::failed("m", true).is<S::Failed>());
}

TEST(ServerRegistryRemoveResult, CarriesItsCase)
{
    using R = ServerRegistry::RemoveResult;
    const Server server = makeServer("a.example", true, true);
    EXPECT_EQ(R::done("已删除").as<R::Done>()->text, QStringLiteral("已删除"));
    const R needs = R::needsPassword(server, true);
    // Stops the test here if the case is wrong, before the lines below dereference the pointer.
    ASSERT_TRUE(needs.as<R::NeedsPassword>());
    EXPECT_EQ(needs.as<R::NeedsPassword>()->server, server);
    EXPECT_TRUE(needs.as<R::NeedsPassword>()->purge);
    EXPECT_FALSE(needs == R::needsPassword(server, false));
}

TEST(ConnectStage, TextsAreTheDisplayTextsAndReadBackExactly)
{
    using ConnectFlow::Stage;
    const std::pair<Stage, const char*> stages[] = {
        {Stage::probing, "正在找能登录的用户名"},
        {Stage::installing, "正在准备服务器端"},
        {Stage::checking, "正在自检"},
    };
    for (const auto& [stage, text] : stages) {
        EXPECT_EQ(ConnectFlow::stageText(stage), QString::fromUtf8(text));
        EXPECT_EQ(ConnectFlow::stageFromText(QString::fromUtf8(text)), stage);
    }
    // Reading back is an exact match: a space before or after, the enumerator's name, an empty
    // string and the mere beginning of the installing text all give no stage.
    for (const char* other : {"", "probing", "正在自检 ", " 正在自检", "正在准备"})
        EXPECT_FALSE(ConnectFlow::stageFromText(QString::fromUtf8(other))) << other;
}
