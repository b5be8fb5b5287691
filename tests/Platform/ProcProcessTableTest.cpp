/*
 * Checks the process table in three stages, from bytes to the live system. The static parsers get
 * literal stat, status and cmdline contents first, so a wrong rule shows without touching any
 * file. A scan then runs over a small directory tree written to a temporary root that is passed to
 * the constructor. Last, a default-built table looks for a real child process. Argument lists are
 * mostly compared through one helper that turns an optional list into text.
 */
#include "Platform/Linux/ProcProcessTable.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// An absent list gives "none" and a present one is bracketed, so "no arguments readable" and "one
// empty argument" ("[]") stay apart. An empty list also prints as "[]".
QString describe(const std::optional<QStringList>& list)
{
    if (!list)
        return QStringLiteral("none");
    return QLatin1Char('[') + list->join(QLatin1Char('|')) + QLatin1Char(']');
}

// Makes the pid's directory first, as QFile does not create parents. The local QFile flushes and
// closes when it goes out of scope, so the bytes can be read once this returns.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

} // namespace

TEST(ProcProcessTableTest, ParsesStatLines)
{
    struct Case {
        QByteArray stat;
        std::optional<QString> name;
        qint32 ppid;
    };
    // A name may itself hold blanks and parentheses, so it ends at the last ")": "7 (a) b (c) R 1"
    // gives "a) b (c" with parent 1, where the first ")" would give "a". The parent is the second
    // field after the name, and a line without a closing ")", without that field or with a
    // non-number there gives nothing.
    const Case cases[] = {
        {"4242 (ssh) S 17 4242 17 34816 4242 4194304 95 0 0 0\n", QStringLiteral("ssh"), 17},
        {"7 (a) b (c) R 1 7 7 0 -1\n", QStringLiteral("a) b (c"), 1},
        {"7 (tmux: server) S 1 7 7 0 -1\n", QStringLiteral("tmux: server"), 1},
        {"7 ()) S 3 7\n", QStringLiteral(")"), 3},
        {"2 (kthreadd) S 0 0 0 0 -1\n", QStringLiteral("kthreadd"), 0},
        {"7 (ssh S 1 7", std::nullopt, 0},
        {"7 (ssh) S", std::nullopt, 0},
        {"7 (ssh) S x 7", std::nullopt, 0},
        {"", std::nullopt, 0},
    };
    for (const Case& c : cases) {
        const auto fields = ProcProcessTable::parseStat(c.stat);
        // Must stop the test on a mismatch, because the name is dereferenced below.
        ASSERT_EQ(fields.has_value(), c.name.has_value()) << c.stat.constData();
        if (fields) {
            EXPECT_EQ(fields->name, *c.name);
            EXPECT_EQ(fields->ppid, c.ppid);
        }
    }
}

TEST(ProcProcessTableTest, ReadsTheEffectiveUid)
{
    // The four numbers are the real, effective, saved and filesystem uid; only the second differs
    // here, so taking another one would show.
    EXPECT_EQ(ProcProcessTable::parseEffectiveUid("Name:\tssh\nUmask:\t0022\nUid:\t1000\t1001\t1000\t1000\nGid:\t5\t5\t5\t5\n"),
              std::optional<quint32>(1001));
    EXPECT_EQ(ProcProcessTable::parseEffectiveUid("Uid:\t0\t0\t0\t0"), std::optional<quint32>(0));
    EXPECT_EQ(ProcProcessTable::parseEffectiveUid("Name:\tssh\nGid:\t5\t5\t5\t5\n"), std::nullopt);
    // A single number has no effective uid to offer, so the real one is not used in its place.
    EXPECT_EQ(ProcProcessTable::parseEffectiveUid("Uid:\t1000\n"), std::nullopt);
}

TEST(ProcProcessTableTest, SplitsArgumentAreas)
{
    struct Case {
        QByteArray cmdline;
        QString expected;
    };
    // Lengths are given because the data holds NULs, at which a plain C string would stop. In the
    // first case "\000" is spelt with three digits so that the 2222 after it is not read as part
    // of the escape. A byte that is not UTF-8 becomes U+FFFD and its argument is kept.
    const Case cases[] = {
        {QByteArray("ssh\0-p\0002222\0U@H\0", 16), "[ssh|-p|2222|U@H]"},
        {QByteArray("ssh\0\0H\0", 7), "[ssh||H]"},
        // A last string without its NUL is dropped.
        {QByteArray("ssh\0-v\0U@H", 10), "[ssh|-v]"},
        {QByteArray("ssh"), "none"},
        {QByteArray(), "none"},
        {QByteArray("\0", 1), "[]"},
        {QByteArray("ssh\0h\xffst\0", 9), QStringLiteral("[ssh|h\uFFFDst]")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(describe(ProcProcessTable::splitArguments(c.cmdline)), c.expected) << c.cmdline.toHex().constData();
}

// A table whose processes end half-way through being read are left out, as are entries that
// are not processes.
TEST(ProcProcessTableTest, SkipsProcessesThatVanishMidScan)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString r = root.path();
    ASSERT_TRUE(writeFile(r + "/100/stat", "100 (ssh) S 1 100\n"));
    ASSERT_TRUE(writeFile(r + "/100/status", "Name:\tssh\nUid:\t7\t8\t7\t7\n"));
    ASSERT_TRUE(writeFile(r + "/100/cmdline", QByteArray("ssh\0H\0", 6)));
    ASSERT_TRUE(writeFile(r + "/101/stat", "101 (ssh) S 1 101\n")); // gone before "status"
    ASSERT_TRUE(writeFile(r + "/102/status", "Uid:\t8\t8\t8\t8\n"));   // gone before "stat"
    // Complete apart from its arguments, but named bash, so the scan for ssh passes it by while
    // parent() still answers 1.
    ASSERT_TRUE(writeFile(r + "/103/stat", "103 (bash) S 1 103\n"));
    ASSERT_TRUE(writeFile(r + "/103/status", "Uid:\t8\t8\t8\t8\n"));
    ASSERT_TRUE(writeFile(r + "/self/stat", "100 (ssh) S 1 100\n"));
    ASSERT_TRUE(writeFile(r + "/1x/stat", "1 (ssh) S 1 1\n"));

    const ProcProcessTable table(r);
    const QList<ProcessTable::Process> found = table.processes(QStringLiteral("ssh"));
    ASSERT_EQ(found.size(), 1);
    EXPECT_EQ(found.first().pid, 100);
    EXPECT_EQ(found.first().ppid, 1);
    EXPECT_EQ(found.first().euid, 8u);
    EXPECT_EQ(describe(table.arguments(100)), QStringLiteral("[ssh|H]"));
    EXPECT_EQ(table.arguments(101), std::nullopt);
    EXPECT_EQ(table.arguments(999), std::nullopt);
    EXPECT_EQ(table.parent(103), std::optional<qint32>(1));
    EXPECT_EQ(table.parent(102), std::nullopt);
    EXPECT_EQ(table.parent(999), std::nullopt);
    // A root that does not exist gives an empty list.
    EXPECT_TRUE(ProcProcessTable(r + "/missing").processes(QStringLiteral("ssh")).isEmpty());
}

// The real table: a child whose command name holds blanks and ")" is found with its parent,
// owner and arguments, and is gone once it has ended.
TEST(ProcProcessTableTest, ListsARealProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString program = dir.path() + QStringLiteral("/a) b (c");
    // The kernel takes the command name from the file name, up to 15 bytes, so a copy of sleep
    // under this name is enough.
    ASSERT_TRUE(QFile::copy(QStringLiteral("/bin/sleep"), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::ExeOwner));

    QProcess child;
    child.start(program, {QStringLiteral("30"), QStringLiteral("0.5")});
    ASSERT_TRUE(child.waitForStarted());
    const qint32 pid = static_cast<qint32>(child.processId());

    const ProcProcessTable table;
    std::optional<ProcessTable::Process> found;
    std::optional<QStringList> arguments;
    // The new name shows a moment before the new arguments while the child is in exec.
    for (int i = 0; i < 500 && !(found && arguments); ++i) {
        for (const ProcessTable::Process& p : table.processes(QStringLiteral("a) b (c"))) {
            if (p.pid == pid)
                found = p;
        }
        arguments = table.arguments(pid);
        // At most 500 rounds of 10 ms, about 5 seconds of waiting, well within the 30 the child
        // sleeps.
        if (!(found && arguments))
            QThread::msleep(10);
    }
    // Read before the kill: waitForFinished reaps the child, after which its entry is gone and the
    // same call gives nothing.
    const std::optional<qint32> parent = table.parent(pid);
    child.kill();
    child.waitForFinished();

    EXPECT_EQ(parent, std::optional<qint32>(static_cast<qint32>(::getpid())));
    EXPECT_EQ(table.parent(pid), std::nullopt);
    EXPECT_EQ(table.parent(0), std::nullopt);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->ppid, static_cast<qint32>(::getpid()));
    EXPECT_EQ(found->euid, static_cast<quint32>(::geteuid()));
    EXPECT_EQ(describe(arguments), describe(QStringList{program, QStringLiteral("30"), QStringLiteral("0.5")}));
    EXPECT_EQ(table.arguments(pid), std::nullopt);
    EXPECT_EQ(table.arguments(0), std::nullopt);
}
