/*
 * Checks the state file in two layers: how its JSON is read and written, and how a StateStore
 * decides when to write it. Servers, shots and the last server pasted to are handed in separately,
 * and the store merges each into one state that goes to disk as a whole. Some calls write at once;
 * others leave a pending save that ends with a turn of the event loop, a delay, another write or
 * the destruction of the store. The tests mostly look at the result by opening a second StateStore
 * on the same directory, which shows what is on disk and not what the first one holds in memory.
 * Damaged content is checked for three effects: what survives, what is logged, and the copy set
 * aside.
 */
#include "Storage/StateStore.h"

#include "Storage/Json.h"
#include "Storage/StorageTestUtil.h"
#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <sys/stat.h>

using namespace StorageTestUtil;

namespace {

// A section with these shots and nothing picked.
ShotSection sectionOf(QList<Shot> shots)
{
    ShotSection section;
    section.shots = std::move(shots);
    return section;
}

// Upper case without braces is the form in which ids are written, so these can be compared
// directly with stored keys. The first one also sorts before the second, which the check on the
// order of upload keys relies on.
const QString kA = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
const QString kB = QStringLiteral("6BA7B810-9DAD-11D1-80B4-00C04FD430C8");

// A caller that passes a list gets one entry for each reported loss. As the object falls back to
// an empty one, text that does not decode fails the expectation and yields an empty state.
StateFile read(const QByteArray& json, QStringList* losses = nullptr)
{
    const auto o = Json::decodeObject(json);
    EXPECT_TRUE(o) << json.constData();
    return StateFile::fromJson(o.value_or(QJsonObject()), losses);
}

// Fills every field of a shot, so a round trip that drops one is noticed. The time in the file
// name and the one in ts are independent values here; neither is derived from the other.
Shot sampleShot()
{
    Shot shot;
    shot.n = 7;
    shot.ts = QDateTime(QDate(2025, 3, 1), QTime(8, 5, 9), Qt::UTC);
    shot.w = 1280;
    shot.h = 800;
    shot.localPath = "/data/shots/2025-03-01/20250301-160509-7.png";
    shot.name = "20250301-160509-7.png";
    shot.hash = "0123456789abcdef0123456789abcdef";
    // These fractions are exact in binary, so comparing them after a trip through text does not
    // depend on rounding.
    shot.fingerprint = {0.0, 0.5, 1.0, 0.125};
    shot.pasted = 2;
    shot.updated = 1;
    // The two uploads complement each other: the finished one has a remote path and no error, the
    // failed one an error and no path. Each optional field is thus tested both present and absent.
    shot.uploads.insert(kA, Upload{Upload::State::done, "/home/u/yendar/shots/20250301-160509-7.png", std::nullopt,
                                   QDateTime(QDate(2025, 3, 1), QTime(8, 5, 11), Qt::UTC)});
    shot.uploads.insert(kB, Upload{Upload::State::failed, std::nullopt, "连接超时",
                                   QDateTime(QDate(2025, 3, 1), QTime(8, 5, 12), Qt::UTC)});
    return shot;
}

} // namespace

// An upload is taken whole or not at all: fromJson returns no value as soon as one field is wrong.
TEST(StateFileTest, UploadIsStrict)
{
    struct Case {
        const char* json;
        bool valid;
    };
    // The state must be one of the known words in exactly this spelling, so "Done" fails. The
    // other fields may be missing or null, but a value of the wrong type spoils the upload, and a
    // time has to be date text: a number of seconds is refused.
    const Case cases[] = {
        {R"({"state": "pending"})", true},
        {R"({"state": "uploading"})", true},
        {R"({"state": "done", "remotePath": "/p", "at": "2025-03-01T08:05:09Z"})", true},
        {R"({"state": "failed", "error": "x", "remotePath": null, "at": null})", true},
        {R"({"state": "skipped", "at": "2025-03-01T08:05:09Z"})", true},
        {R"({"state": "Done"})", false},
        {R"({"state": "sent"})", false},
        {R"({"state": 1})", false},
        {R"({})", false},
        {R"({"state": "done", "remotePath": 5})", false},
        {R"({"state": "failed", "error": ["x"]})", false},
        {R"({"state": "done", "at": "yesterday"})", false},
        {R"({"state": "done", "at": 1740816309})", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Upload::fromJson(*Json::decodeObject(c.json)).has_value(), c.valid) << c.json;

    const Upload pending{Upload::State::pending, std::nullopt, std::nullopt, std::nullopt};
    // Absent optional fields are left out of the object, not written as null.
    EXPECT_EQ(pending.toJson(), (QJsonObject{{"state", "pending"}}));
    EXPECT_EQ(Upload::fromJson(pending.toJson()), pending);
}

// Unlike a single upload, the file as a whole is read as far as possible. The last number of each
// row says how many losses must be reported, which separates damage that is announced from values
// that quietly fall back.
TEST(StateFileTest, ReadingIsTolerant)
{
    struct Case {
        QByteArray json;
        std::function<bool(const StateFile&)> check;
        int losses;
    };
    // The size of a loss depends on where the fault is. An element that is not an object empties
    // its whole list but counts once, and the other list stays. A shot with an unreadable time is
    // dropped alone, so two of them count as two. A bad upload disappears from a shot that is
    // kept. Wrong simple values, such as a text for version or 1.5 for pasted, fall back to their
    // defaults and count as no loss.
    const Case cases[] = {
        {"{}", [](const StateFile& s) { return s == StateFile(); }, 0},
        {R"({"version": 7})", [](const StateFile& s) { return s.version == 7 && s.toJson().value("version") == 7; }, 0},
        {R"({"version": "7", "lastHash": 5, "selected": "3"})",
         [](const StateFile& s) { return s.version == 1 && !s.lastHash && !s.selected; }, 0},
        {R"({"lastHash": "ab", "selected": 3})", [](const StateFile& s) { return s.lastHash == "ab" && s.selected == 3; }, 0},
        {R"({"lastPastedServer": ")" + kA.toLower().toUtf8() + R"("})",
         [](const StateFile& s) { return s.lastPastedServer == QUuid::fromString(kA); }, 0},
        // Not a server's id: the paste's last resort is simply not there.
        {R"({"lastPastedServer": "srv-beta"})", [](const StateFile& s) { return !s.lastPastedServer; }, 0},
        {R"({"lastPastedServer": 7})", [](const StateFile& s) { return !s.lastPastedServer; }, 0},
        {R"({"servers": [{"host": "a"}, "b"], "shots": [{"ts": "2025-03-01T08:05:09Z", "n": 1}]})",
         [](const StateFile& s) { return s.servers.isEmpty() && s.shots.size() == 1; }, 1},
        {R"({"servers": [{"host": "a"}], "shots": [{"ts": "2025-03-01T08:05:09Z", "n": 1}, 2]})",
         [](const StateFile& s) { return s.servers.size() == 1 && s.shots.isEmpty(); }, 1},
        {R"({"servers": {"host": "a"}})", [](const StateFile& s) { return s.servers.isEmpty(); }, 1},
        {R"({"servers": null, "shots": null})", [](const StateFile& s) { return s == StateFile(); }, 0},
        {R"({"shots": [{"ts": "2025-03-01T08:05:09Z", "n": 3, "w": 10, "uploads": {")" + kA.toUtf8() + R"(": {"state": "sent"}}}]})",
         [](const StateFile& s) { return s.shots.size() == 1 && s.shots[0].n == 3 && s.shots[0].w == 10
                                         && s.shots[0].uploads.isEmpty(); }, 1},
        {R"({"shots": [{"ts": "2025-03-01T08:05:09Z", "uploads": {"not-a-server": {"state": "done"}}}]})",
         [](const StateFile& s) { return s.shots.size() == 1 && s.shots[0].uploads.isEmpty(); }, 1},
        {R"({"shots": [{"ts": "2025-03-01T08:05:09Z", "uploads": {")" + kA.toLower().toUtf8() + R"(": {"state": "done"}}}]})",
         [](const StateFile& s) { return s.shots[0].uploads.keys() == QStringList{kA}; }, 0},
        {R"({"shots": [{"ts": "2025-03-01T08:05:09Z", "localPath": "/d/shots/2025-03-01/20250301-080509-4.png"}]})",
         [](const StateFile& s) { return s.shots[0].name == "20250301-080509-4.png"; }, 0},
        {R"({"shots": [{"ts": "2025-03-01T08:05:09Z", "localPath": "/d/x.png", "name": "y.png"}]})",
         [](const StateFile& s) { return s.shots[0].name == "y.png"; }, 0},
        {R"({"shots": [{"n": 1, "ts": "2025-03-01T08:05:09Z"}]})",
         [](const StateFile& s) { return s.shots[0].ts == QDateTime(QDate(2025, 3, 1), QTime(8, 5, 9), QTimeZone::utc())
                                          && s.shots[0].localPath.isEmpty() && s.shots[0].name.isEmpty()
                                          && s.shots[0].fingerprint.isEmpty(); }, 0},
        // A shot's time is never made up: a shot whose time does not read is reported and dropped.
        {R"({"shots": [{"n": 1}]})", [](const StateFile& s) { return s.shots.isEmpty(); }, 1},
        {R"({"shots": [{"n": 1, "ts": "yesterday"}, {"n": 2, "ts": 1740816309}, {"n": 3, "ts": "2025-03-01T08:05:09Z"}]})",
         [](const StateFile& s) { return s.shots.size() == 1 && s.shots[0].n == 3; }, 2},
        {R"({"shots": [{"ts": "2025-03-01T08:05:09Z", "fingerprint": [0.5, "x"], "pasted": 1.5, "hash": "ab"}]})",
         [](const StateFile& s) { return s.shots[0].fingerprint.isEmpty() && s.shots[0].pasted == 0
                                         && s.shots[0].hash == "ab"; }, 0},
    };
    for (const Case& c : cases) {
        // A fresh list for each row, since the reader's entries are counted.
        QStringList losses;
        const StateFile s = read(c.json, &losses);
        EXPECT_TRUE(c.check(s)) << c.json.constData();
        EXPECT_EQ(losses.size(), c.losses) << c.json.constData() << " " << losses.join(' ').toStdString();
    }
}

TEST(StateFileTest, RoundTripKeepsEveryFieldAndLeavesOutAbsentKeys)
{
    StateFile state;
    // QJsonObject returns its keys sorted, so the order here is alphabetical. The two lists and
    // the version are written even when empty or default; the optional fields are not.
    EXPECT_EQ(state.toJson().keys(), (QStringList{"servers", "shots", "version"}));

    // Differs from the default of 1, so the comparison at the end shows that the number was read
    // back.
    state.version = 3;
    Server server;
    server.id = QUuid::fromString(kA);
    server.host = "h";
    server.addedAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0, 0), Qt::UTC);
    state.servers = {server};
    state.shots = {sampleShot()};
    state.lastHash = "0123456789abcdef0123456789abcdef";
    state.selected = 7;
    // This id is not among the servers in the state, and it is still kept: the reader does not tie
    // it to the list.
    state.lastPastedServer = QUuid::fromString(kB);
    const QJsonObject o = state.toJson();
    EXPECT_EQ(o.value("lastPastedServer"), QJsonValue(kB));
    const QJsonObject shot = o.value("shots").toArray().at(0).toObject();
    // One key for each field that sampleShot fills, with both uploads together under a single key.
    EXPECT_EQ(shot.size(), 11);
    EXPECT_EQ(shot.value("ts"), QJsonValue("2025-03-01T08:05:09Z"));
    EXPECT_EQ(shot.value("uploads").toObject().keys(), (QStringList{kA, kB}));
    EXPECT_EQ(StateFile::fromJson(*Json::decodeObject(Json::encode(o))), state);
}

namespace {

// The directory is declared before the store because the store's initializer uses its path, and
// members are built in order of declaration. GoogleTest makes a new fixture for each test, so each
// one starts with an empty directory and a fresh log mark.
struct StateStoreTest : ::testing::Test {
    QTemporaryDir tmp;
    Store store{DataLayout(tmp.path())};
    QString file() const { return tmp.path() + "/state.json"; }
    void SetUp() override { TestEnv::markLog(); }
};

} // namespace

TEST_F(StateStoreTest, MissingFileGivesANewStateSilentlyAndSaveWritesIt)
{
    StateStore states(store);
    EXPECT_EQ(states.state(), StateFile());
    EXPECT_FALSE(QFileInfo::exists(file())); // nothing written on load
    // save() writes before it returns, so the file can be checked without running the event loop.
    states.save(sectionOf({sampleShot()}));
    // Only the owner may read or write the file.
    EXPECT_EQ(modeOf(file()), 0600u);
    // The temporary store loads the file anew, so equality means that the disk holds what the
    // first store has in memory.
    EXPECT_EQ(StateStore(store).state(), states.state());
    EXPECT_EQ(states.state().shots, QList<Shot>{sampleShot()});
    EXPECT_EQ(TestEnv::logSinceMark(), QString());
}

// The registry and the shot store each hand in only their own section; every write carries
// the newest of both, whichever owner asked for it.
TEST_F(StateStoreTest, EverySaveCarriesTheNewestSectionOfBothOwners)
{
    Server server;
    server.host = "a.example";
    StateStore states(store);
    // The type is spelled out to choose the overload for the server list; the shots have an
    // overload of their own under the same name.
    states.save(QList<Server>{server});
    // Filled in order: the shots, the last hash, the selected number and the selected name. All
    // four must come back from the file below.
    const ShotSection shots{{sampleShot()}, QStringLiteral("0123456789abcdef0123456789abcdef"), 7,
                            QStringLiteral("20250301-160509-7.png")};
    states.save(shots);
    StateFile onDisk = StateStore(store).state();
    ASSERT_EQ(onDisk.servers.size(), 1);
    EXPECT_EQ(onDisk.servers[0].host, "a.example");
    EXPECT_EQ(onDisk.shots, shots.shots);
    EXPECT_EQ(onDisk.lastHash, shots.lastHash);
    EXPECT_EQ(onDisk.selected, 7);
    EXPECT_EQ(onDisk.selectedName, shots.selectedName);

    server.host = "b.example";
    // Hands in servers only. The shots and the selection must come from what the store already
    // holds, or this write would erase them.
    states.save(QList<Server>{server});
    onDisk = StateStore(store).state();
    EXPECT_EQ(onDisk.servers[0].host, "b.example");
    EXPECT_EQ(onDisk.shots, shots.shots);
    EXPECT_EQ(onDisk.selectedName, shots.selectedName);
}

// The paste controller's section goes out at the end of the turn and rides with the other
// owners' writes; handing in the server already held writes nothing.
TEST_F(StateStoreTest, TheServerLastPastedToRidesWithEveryWrite)
{
    const QUuid server = QUuid::fromString(kA);
    StateStore states(store);
    states.saveLastPasted(server);
    // Nothing is written inside the call itself. The save becomes pending and needs the event loop
    // to run.
    EXPECT_TRUE(states.hasPendingSave());
    ASSERT_TRUE(TestEnv::runEventsUntil([&] { return !states.hasPendingSave(); }, TestEnv::neverMs));
    EXPECT_EQ(StateStore(store).state().lastPastedServer, server);

    states.save(sectionOf({sampleShot()}));
    EXPECT_EQ(StateStore(store).state().lastPastedServer, server);
    states.saveLastPasted(server);
    // The same server as before changes nothing, so no save may become pending; compare the first
    // call, where one did.
    EXPECT_FALSE(states.hasPendingSave());
}

TEST_F(StateStoreTest, AnUndecodableFileIsKeptAsideBeforeTheNextSave)
{
    // Cut off after a comma, so it does not decode at all, yet it still holds a host that would be
    // lost if the next save simply replaced the file.
    const QByteArray bad = R"({"servers": [{"host": "precious"}], )";
    ASSERT_TRUE(writeFile(file(), bad));
    StateStore states(store);
    EXPECT_EQ(states.state(), StateFile());
    // An empty section is enough to make the store write over the damaged file.
    states.save(ShotSection());
    const QStringList names = entries(tmp.path());
    // The plain name sorts before the longer name of the copy, so the copy is the second entry.
    ASSERT_EQ(names.size(), 2);
    EXPECT_EQ(readFile(tmp.path() + "/" + names[1]), bad) << names.join(' ').toStdString();
    EXPECT_TRUE(TestEnv::logSinceMark().contains(QStringLiteral("读 state.json 失败，按空处理：")));
}

TEST_F(StateStoreTest, ALostServerListIsKeptAsideBeforeTheNextSave)
{
    // This text does decode; only the element "oops" is wrong. It costs the whole server list, so
    // the first server would vanish with the next save if no copy were made.
    const QByteArray content = R"({"servers": [{"host": "precious"}, "oops"], "shots": []})";
    ASSERT_TRUE(writeFile(file(), content));
    StateStore states(store);
    EXPECT_TRUE(states.state().servers.isEmpty());
    states.save(ShotSection());
    const QStringList names = entries(tmp.path());
    ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
    EXPECT_TRUE(names[1].startsWith("state.json.bad-"));
    EXPECT_EQ(readFile(tmp.path() + "/" + names[1]), content);
    const QString logged = TestEnv::logSinceMark();
    EXPECT_TRUE(logged.contains(QStringLiteral("服务器列表"))) << logged.toStdString();
    // The log names the copy, so a user can find the lost list again.
    EXPECT_TRUE(logged.contains(names[1]));
}

// Here only the faulty fields are dropped, not the server: the login name and the remote directory
// go, while the host and keyInstalled stay. A login that begins with a hyphen could be taken by
// ssh as an option.
TEST_F(StateStoreTest, ABadLoginNameIsDroppedAndTheFileKeptAside)
{
    const QByteArray content = R"({"servers": [{"host": "h", "user": "-oProxyCommand=x", "setup": {"keyInstalled": true,
                                   "remoteDirAbsolute": "/srv/a b"}}], "shots": []})";
    ASSERT_TRUE(writeFile(file(), content));
    StateStore states(store);
    ASSERT_EQ(states.state().servers.size(), 1);
    EXPECT_EQ(states.state().servers[0].host, "h");
    EXPECT_FALSE(states.state().servers[0].user);
    EXPECT_FALSE(states.state().servers[0].setup.remoteDirAbsolute);
    EXPECT_TRUE(states.state().servers[0].setup.keyInstalled);
    states.save(ShotSection());
    const QStringList names = entries(tmp.path());
    ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
    EXPECT_EQ(readFile(tmp.path() + "/" + names[1]), content);
    const QString logged = TestEnv::logSinceMark();
    EXPECT_TRUE(logged.contains(QStringLiteral("的登录名（不合规）"))) << logged.toStdString();
    EXPECT_TRUE(logged.contains(QStringLiteral("的远程目录（不合规）"))) << logged.toStdString();
    // The log says which field was refused but must not repeat its text.
    EXPECT_FALSE(logged.contains(QStringLiteral("ProxyCommand")));
}

// Host and port reach ssh command lines and the log: a server whose stored address fails the
// rules is not loaded, the file is set aside, and the log names it by its id, never by the
// stored text (a line feed in it would forge a line).
TEST_F(StateStoreTest, AServerWithABadHostOrPortIsLeftOutAndTheFileKeptAside)
{
    // Host and port are pieces of JSON that are pasted into the file text as they are. Quotes
    // therefore belong to the value, and a bare 5 is a number.
    struct Case {
        const char* host; // JSON value
        const char* port; // JSON value
        const char* fault;
    };
    // The first host spans two source lines and so holds a real line feed, followed by text that
    // looks like a log entry. The ports lie outside 1 to 65535: zero, too large and negative. The
    // last column is the word the log must use for the faulty part, host or port.
    const Case cases[] = {
        {R"("box
[2025-03-01 08:00:00] 移除服务器 other")", "22", "主机"},
        {R"("-oProxyCommand=touch")", "22", "主机"},
        {R"("a b")", "22", "主机"},
        {R"("")", "22", "主机"},
        {"5", "22", "主机"}, // not a string: no host at all
        {R"("box.example")", "0", "端口"},
        {R"("box.example")", "70000", "端口"},
        {R"("box.example")", "-22", "端口"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // Empties the directory, as the copy from the row before would otherwise be counted among
        // the entries.
        for (const QString& name : entries(tmp.path()))
            QFile::remove(tmp.path() + "/" + name);
        // Only the first server is faulty. The second has a different id and valid values, and
        // must load in every row, which shows that the fault costs just the one server.
        const QByteArray content = QByteArray(R"({"servers": [{"id": "3F2504E0-4F89-11D3-9A0C-0305E82C3301", "host": )") + c.host
                                   + R"(, "port": )" + c.port
                                   + R"(}, {"id": "3F2504E0-4F89-11D3-9A0C-0305E82C3302", "host": "good.example", "port": 2222}], "shots": []})";
        ASSERT_TRUE(writeFile(file(), content));
        TestEnv::markLog();
        StateStore states(store);
        ASSERT_EQ(states.state().servers.size(), 1);
        EXPECT_EQ(states.state().servers[0].host, "good.example");
        EXPECT_EQ(states.state().servers[0].port, 2222);
        // No save has been asked for here: the copy already exists once the file has been loaded.
        const QStringList names = entries(tmp.path());
        ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
        EXPECT_EQ(readFile(tmp.path() + "/" + names[1]), content);
        const QString logged = TestEnv::logSinceMark();
        EXPECT_TRUE(logged.contains(QStringLiteral("服务器 3F2504E0-4F89-11D3-9A0C-0305E82C3301 的") + c.fault
                                    + QStringLiteral("（不合规，没有载入）")))
            << logged.toStdString();
        // The words of the forged entry must not appear in the log in any form, not even inside
        // another line.
        EXPECT_FALSE(logged.contains(QStringLiteral("移除服务器 other")));
        EXPECT_FALSE(logged.contains(QStringLiteral("ProxyCommand")));
    }
}

TEST_F(StateStoreTest, AGoodFileIsNotSetAside)
{
    StateFile state;
    state.shots = {sampleShot()};
    // Written through the plain Store, without a StateStore, so the test begins with a valid file
    // that no earlier instance has loaded.
    store.write(state, file());
    StateStore states(store);
    EXPECT_EQ(states.state(), state);
    // Exactly one entry: loading a good file leaves neither a copy nor any other file behind.
    EXPECT_EQ(entries(tmp.path()), QStringList{"state.json"});
}

namespace {

// The inode number identifies the file behind a path, so a replaced file can be told from the one
// before. It returns 0 if the path cannot be examined.
ino_t inodeOf(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_ino : 0;
}

// The result is true only if the condition came about, so callers that need it assert on it.
bool runUntil(const std::function<bool()>& done, int ms = TestEnv::neverMs)
{
    return TestEnv::runEventsUntil(done, ms);
}

} // namespace

// Changes asked for in one turn of the event loop cost one write at its end; whoever waits for
// it hears only once the file holds every change.
TEST_F(StateStoreTest, ChangesOfOneTurnShareOneWriteAndAreOnDiskWhenTold)
{
    StateStore states(store);
    // Stands for the object that waits. The callbacks are bound to it, so it has to live until
    // they have been called.
    QObject context;
    QList<StateFile> seen;
    QList<ino_t> files;
    ShotSection section;
    for (int n = 1; n <= 3; ++n) {
        Shot shot = sampleShot();
        shot.n = n;
        section.shots.append(shot);
        // Each call hands in one shot more than the last. The callback opens the file at the
        // moment it is told, so what it records is what a waiter would find on disk.
        states.saveSoon(section, &context, [&] {
            seen.append(StateStore(store).state());
            files.append(inodeOf(file()));
        });
    }
    states.saveSoon(section); // a change nobody waits for
    EXPECT_TRUE(states.hasPendingSave());
    // Four changes have been asked for by now, and none has reached the disk because the event
    // loop has not run.
    EXPECT_FALSE(QFileInfo::exists(file()));
    ASSERT_TRUE(runUntil([&] { return !states.hasPendingSave(); }));
    ASSERT_EQ(seen.size(), 3);
    for (int i = 0; i < 3; ++i) {
        // Even the first waiter, whose section held one shot, must see all three.
        EXPECT_EQ(seen[i], states.state());
        EXPECT_EQ(files[i], files[0]); // the same file: one write
    }
}

// A save() meanwhile is that write; a waiter that is gone is not called; a change still due
// when the store goes away is written then.
TEST_F(StateStoreTest, APendingWriteIsDoneBySaveOrAtTheEnd)
{
    {
        StateStore states(store);
        bool told = false;
        // Without a context object the callback is not tied to anyone's lifetime.
        states.saveSoon(ShotSection(), nullptr, [&] { told = true; });
        states.save(sectionOf({sampleShot()}));
        // Already true without running the event loop: save() carried out the pending write and
        // told the waiter before it returned.
        EXPECT_TRUE(told);
        EXPECT_FALSE(states.hasPendingSave());
        EXPECT_EQ(StateStore(store).state(), states.state());
    }
    bool told = false;
    StateFile expected;
    {
        StateStore states(store);
        // Held by pointer so that it can be destroyed while the store still lives.
        auto context = std::make_unique<QObject>();
        ShotSection section;
        section.shots = states.state().shots;
        section.shots.append(sampleShot());
        // The file already holds the sample shot with number 7; another number keeps the two
        // apart.
        section.shots.last().n = 8;
        states.saveSoon(section, context.get(), [&] { told = true; });
        // Copied now, because the store is gone by the time it is compared.
        expected = states.state();
        // The waiter goes first. At the closing brace the store follows, with its change still
        // pending, and has to write it without calling back.
        context.reset();
    }
    EXPECT_FALSE(told);
    EXPECT_EQ(StateStore(store).state(), expected);
}

// A change nobody waits for goes with the next write, else by itself a second later, else when
// the store goes away.
TEST_F(StateStoreTest, ALaterChangeRidesWithTheNextWriteOrIsWrittenBySelf)
{
    StateStore states(store);
    ShotSection section;
    section.shots = {sampleShot()};
    states.saveLater(section);
    EXPECT_TRUE(states.hasPendingSave());
    // The number marks the versions of the section: 2, 3 and 4 in turn, so the file shows which
    // change has reached it.
    section.shots.last().n = 2;
    bool told = false;
    // The earlier change had no deadline within this turn; this call brings the write forward and
    // carries the newest section.
    states.saveSoon(section, nullptr, [&] { told = true; });
    ASSERT_TRUE(runUntil([&] { return !states.hasPendingSave(); }));
    EXPECT_TRUE(told);
    EXPECT_EQ(StateStore(store).state(), states.state());

    section.shots.last().n = 3;
    states.saveLater(section);
    // The condition is never true, so this just lets the event loop run for 100 ms. That is well
    // short of the second a later change waits, and the file must still hold number 2.
    runUntil([] { return false; }, 100);
    EXPECT_EQ(StateStore(store).state().shots.last().n, 2);
    // Nothing else asks for a write, so only the store's own delay can end the wait.
    ASSERT_TRUE(runUntil([&] { return !states.hasPendingSave(); }, TestEnv::neverMs));
    EXPECT_EQ(StateStore(store).state(), states.state());

    StateFile expected;
    {
        // A second store on the same file, destroyed at the end of the block without its event
        // loop having run. The first one has nothing pending by then and does not write in
        // between.
        StateStore gone(store);
        section.shots.last().n = 4;
        gone.saveLater(section);
        expected = gone.state();
    }
    EXPECT_EQ(StateStore(store).state(), expected);
}
