/*
 * Checks how Store keeps JSON objects in a data directory, judging by the files, modes and log
 * lines it leaves on disk. The fixture marks the log before each test body, so logSinceMark()
 * covers just what that test caused. The write tests look at permissions, at leftovers and at what
 * survives a failure. The read tests separate silent absence from content that is moved aside
 * under a new name and logged. The last test reads through StateStore, as the start does, and then
 * writes through Store.
 */
#include "Storage/DataLayout.h"
#include "Storage/Store.h"

#include "Storage/DataFile.h"
#include "Storage/Json.h"
#include "Storage/StateStore.h"
#include "Storage/Log.h"
#include "Storage/StorageTestUtil.h"
#include "fixtures/FifoReleaser.h"
#include "fixtures/TestEnv.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <sys/resource.h>

using namespace StorageTestUtil;

namespace {

// Members are initialised in declaration order: dir needs tmp, and store needs dir. The data
// folder itself is not created here, so a test that plants something in it first has to call
// mkpath.
struct StoreTest : ::testing::Test {
    QTemporaryDir tmp;
    QString dir = tmp.path() + QStringLiteral("/data");
    Store store{DataLayout(dir)};
    void SetUp() override { TestEnv::markLog(); }
};

} // namespace

TEST_F(StoreTest, WritesSortedPrettyJsonWithMode0600AndCreatesTheDirectory0700)
{
    const QJsonObject record{{"zeta", 1}, {"alpha", QJsonObject{{"y", 2}, {"x", 3}}}};
    store.write(record, store.layout().dayCounterFile());
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(modeOf(dir + "/seq.json"), 0600u);
    const QByteArray bytes = readFile(dir + "/seq.json");
    EXPECT_EQ(QJsonDocument::fromJson(bytes).object(), record);
    // Comparing parsed objects ignores key order, so the order is checked in the raw bytes. The
    // equality above already rules out a missing key, whose indexOf of -1 would pass here.
    EXPECT_LT(bytes.indexOf("alpha"), bytes.indexOf("zeta"));
    EXPECT_LT(bytes.indexOf("\"x\""), bytes.indexOf("\"y\""));
    EXPECT_EQ(entries(dir), QStringList{"seq.json"}); // no temporary file left
    EXPECT_EQ(TestEnv::logSinceMark(), QString());
}

TEST_F(StoreTest, RecreatesADeletedDataDirectory)
{
    store.write(QJsonObject{{"a", 1}}, store.layout().stateFile());
    ASSERT_TRUE(QDir(dir).removeRecursively());
    // The same Store writes again, so the folder has to be made at write time and not just once.
    store.write(QJsonObject{{"a", 2}}, store.layout().stateFile());
    EXPECT_EQ(modeOf(dir), 0700u);
    EXPECT_EQ(Json::decodeObject(readFile(dir + "/state.json")), (QJsonObject{{"a", 2}}));
}

TEST_F(StoreTest, ReplacesAnExistingWideFileWithA0600One)
{
    ASSERT_TRUE(QDir().mkpath(dir));
    ASSERT_TRUE(writeFile(dir + "/settings.json", "{}"));
    ::chmod(QFile::encodeName(dir + "/settings.json").constData(), 0644);
    // The old file is 0644 at this point; its mode must not carry over to the new content.
    store.write(QJsonObject{{"a", 1}}, store.layout().settingsFile());
    EXPECT_EQ(modeOf(dir + "/settings.json"), 0600u);
}

TEST_F(StoreTest, AFailedWriteLogsExactlyOneLineAndKeepsWhatWasThere)
{
    // As root no permission makes a write fail; a folder in the file's place does.
    ASSERT_TRUE(QDir().mkpath(dir + "/state.json/inside"));
    // A file cannot be renamed over a folder, and this one is not even empty, so the write fails
    // for root too.
    store.write(QJsonObject{{"a", 1}}, store.layout().stateFile());
    const QStringList logged = lines(TestEnv::logSinceMark());
    ASSERT_EQ(logged.size(), 1) << TestEnv::logSinceMark().toStdString();
    EXPECT_TRUE(logged[0].contains(QRegularExpression("^\\[[0-9: -]{19}\\] 写 state\\.json 失败：.+$")))
        << logged[0].toStdString();
    EXPECT_TRUE(QFileInfo(dir + "/state.json/inside").isDir());
    // entries() lists hidden names as well, so a forgotten temporary file would show up here.
    EXPECT_EQ(entries(dir), QStringList{"state.json"});
}

TEST_F(StoreTest, AWriteThatFailsHalfwayKeepsTheOldFile)
{
    store.write(QJsonObject{{"old", true}}, store.layout().stateFile());
    const QByteArray before = readFile(dir + "/state.json");
    // Lines still pending would make the log size measured next too small.
    Log::flush();
    // A file-size limit makes the big write fail after part of it reached the disk. The limit
    // leaves room for the one log line.
    const qint64 logSize = QFileInfo(TestEnv::layout().logFile()).size();
    // With a log of 10000 bytes and a smaller state file the limit is 75536, far below the blob's
    // 1048576 characters. The big write stays over the limit as long as the log is under about 960
    // KiB.
    const rlim_t limit = static_cast<rlim_t>(std::max<qint64>(logSize, before.size()) + 64 * 1024);
    QJsonObject big;
    big.insert("blob", QString(1024 * 1024, QLatin1Char('x')));
    rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // By default SIGXFSZ ends the process; ignored, it lets the write fail with an error instead.
    auto* oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Only the soft limit drops. With the hard limit untouched, an unprivileged process may raise
    // it again afterwards.
    small.rlim_cur = limit;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    store.write(big, store.layout().stateFile());
    Log::flush();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Restored after the limit is lifted, since an oversized write in between would otherwise kill
    // the test program.
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(readFile(dir + "/state.json"), before);
    EXPECT_EQ(entries(dir), QStringList{"state.json"});
    const QStringList logged = lines(TestEnv::logSinceMark());
    ASSERT_EQ(logged.size(), 1);
    EXPECT_TRUE(logged[0].contains(QStringLiteral("写 state.json 失败：")));
}

TEST_F(StoreTest, ReadingFollowsTheConvention)
{
    // Missing, and present but unreadable (a folder): nothing, silently.
    EXPECT_FALSE(store.readObject(store.layout().settingsFile()));
    ASSERT_TRUE(QDir().mkpath(dir + "/seq.json"));
    EXPECT_FALSE(store.readObject(store.layout().dayCounterFile()));
    EXPECT_EQ(TestEnv::logSinceMark(), QString());

    // Blanks before the object and a newline after it are accepted without a log line.
    ASSERT_TRUE(writeFile(dir + "/state.json", "  {\"a\": [1, 2]}\n"));
    EXPECT_EQ(store.readObject(store.layout().stateFile()), (QJsonObject{{"a", QJsonArray{1, 2}}}));
    EXPECT_EQ(TestEnv::logSinceMark(), QString());
}

TEST_F(StoreTest, AnUndecodableFileIsSetAsideAndLoggedBeforeItIsReplaced)
{
    struct Case {
        QByteArray content;
    };
    // An array or a string is valid JSON but not an object, so it counts as undecodable. So does
    // an empty file, unlike a missing one, which reads as nothing without a log line.
    const Case cases[] = {{"{\"servers\": [ broken"}, {"[1, 2]"}, {"\"text\""}, {""}, {"\xff\xfe{}"}};
    for (const Case& c : cases) {
        // The copy's name is only as fine as a second, so a folder per case keeps the copies
        // apart.
        QTemporaryDir caseDir;
        Store s(DataLayout(caseDir.path()));
        ASSERT_TRUE(writeFile(caseDir.path() + "/state.json", c.content));
        TestEnv::markLog();
        EXPECT_FALSE(s.readObject(s.layout().stateFile()));
        s.write(QJsonObject{}, s.layout().stateFile()); // the next write may now replace it

        const QStringList names = entries(caseDir.path());
        ASSERT_EQ(names.size(), 2) << names.join(' ').toStdString();
        const QString copy = names[0] == "state.json" ? names[1] : names[0];
        EXPECT_TRUE(QRegularExpression("^state\\.json\\.bad-[0-9]{8}-[0-9]{6}$").match(copy).hasMatch())
            << copy.toStdString();
        EXPECT_EQ(readFile(caseDir.path() + "/" + copy), c.content);
        // The planted file got the default mode; the copy must end up private like the files Store
        // writes.
        EXPECT_EQ(modeOf(caseDir.path() + "/" + copy), 0600u);

        const QStringList logged = lines(TestEnv::logSinceMark());
        // The first line tells why the read failed, the second names the copy.
        ASSERT_EQ(logged.size(), 2) << TestEnv::logSinceMark().toStdString();
        EXPECT_TRUE(logged[0].contains(QStringLiteral("] 读 state.json 失败，按空处理："))) << logged[0].toStdString();
        EXPECT_TRUE(logged[1].contains(copy)) << logged[1].toStdString();
    }
}

// What stands at a data file's name may be no file at all: a FIFO that nobody writes, a link to
// a device that never ends or to a file elsewhere, a file of many megabytes. None holds the
// start up or fills the memory; each is moved aside unread, as it is, and logged like an
// undecodable file, and the next write puts a regular file in its place.
TEST_F(StoreTest, AnOddEntryAtTheNameIsMovedAsideUnreadAndLogged)
{
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath("state.json");
    // Valid content, so the link to it can be refused only for being a link.
    ASSERT_TRUE(writeFile(outside, "{\"servers\": []}"));
    struct Case {
        const char* name;
        std::function<bool(const QString&)> make;
        const char* why;
        mode_t type; // of the entry moved aside
    };
    // The last case is one byte over DataFile::maxBytes, the smallest size that is too large.
    const Case cases[] = {
        {"fifo", [](const QString& p) { return ::mkfifo(QFile::encodeName(p).constData(), 0600) == 0; }, "不是普通文件",
         S_IFIFO},
        {"link to a device", [](const QString& p) { return QFile::link("/dev/zero", p); }, "不是普通文件", S_IFLNK},
        {"link to a file", [&](const QString& p) { return QFile::link(outside, p); }, "不是普通文件", S_IFLNK},
        {"many megabytes",
         [](const QString& p) { return writeFile(p, "{}") && QFile(p).resize(DataFile::maxBytes + 1); },
         "文件超过 64 MB", S_IFREG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir caseDir;
        const QString path = caseDir.path() + "/state.json";
        ASSERT_TRUE(c.make(path));
        // Set up before the start touches the path, so that opened() can tell afterwards whether
        // anything waited on the FIFO.
        FifoReleaser release(path);
        TestEnv::markLog();
        {
            // The start reads it through the state store.
            StateStore states{Store(DataLayout(caseDir.path()))};
            EXPECT_TRUE(states.state().servers.isEmpty());
            EXPECT_TRUE(states.state().shots.isEmpty());
        }
        EXPECT_FALSE(release.opened()) << "the start waited for a peer on the FIFO";

        const QStringList names = entries(caseDir.path());
        // Nothing has been written yet, so the moved entry stands alone and state.json is gone.
        ASSERT_EQ(names.size(), 1) << names.join(' ').toStdString();
        EXPECT_TRUE(QRegularExpression("^state\\.json\\.bad-[0-9]{8}-[0-9]{6}$").match(names[0]).hasMatch())
            << names[0].toStdString();
        struct stat st {};
        // lstat looks at the link itself; stat would report the device or file it points to.
        ASSERT_EQ(::lstat(QFile::encodeName(caseDir.path() + "/" + names[0]).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & S_IFMT, c.type);
        const QStringList logged = lines(TestEnv::logSinceMark());
        ASSERT_EQ(logged.size(), 2) << TestEnv::logSinceMark().toStdString();
        EXPECT_TRUE(logged[0].endsWith(QStringLiteral("] 读 state.json 失败，按空处理：") + QString::fromUtf8(c.why)))
            << logged[0].toStdString();
        EXPECT_TRUE(logged[1].contains(names[0])) << logged[1].toStdString();

        Store(DataLayout(caseDir.path())).write(QJsonObject{}, path);
        EXPECT_EQ(modeOf(path), 0600u);
        // isFile() follows links, so a link to a regular file would pass without the second check.
        EXPECT_TRUE(QFileInfo(path).isFile() && !QFileInfo(path).isSymLink());
    }
    // Neither the move nor the write after it reached through the link to its target.
    EXPECT_EQ(readFile(outside), QByteArray("{\"servers\": []}"));
}
