#include "Storage/Paths.h"
#include "fixtures/TestEnv.h"

#include "Storage/DataLayout.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(PathsTest, ControlDirectoryAndPrefix)
{
    EXPECT_EQ(Paths::resolveControlDirectory({}, 501), QStringLiteral("/tmp/yendar-501"));
    EXPECT_EQ(Paths::resolveControlDirectory(QStringLiteral("/run/user/1000"), 1000), QStringLiteral("/run/user/1000/yendar"));
    EXPECT_EQ(Paths::controlPathPrefixFor(QStringLiteral("/tmp/yendar-501"), QStringLiteral("abc")),
              QStringLiteral("/tmp/yendar-501/0b885c8b-"));
    EXPECT_EQ(Paths::controlPathPrefixFor(QStringLiteral("/c"), QString()), QStringLiteral("/c/00001505-"));
    EXPECT_NE(Paths::controlPathPrefixFor(QStringLiteral("/c"), QStringLiteral("/a")),
              Paths::controlPathPrefixFor(QStringLiteral("/c"), QStringLiteral("/b")));
}

// ssh binds "<prefix>%C.<16 characters>" before it renames the socket into place: a runtime
// folder of 34 characters or more leaves no room in a unix socket's 108 bytes.
TEST(PathsTest, TheSocketsOfALongRuntimeFolderGoToTmp)
{
    struct Case {
        QString runtime;
        QString control;
    };
    const QString runtime33 = QStringLiteral("/run/user/1000/") + QString(18, u'r'); // 33 characters
    const QString runtime34 = runtime33 + u'r';
    // Three bytes a character in UTF-8: 11 of them and "/run/" are 38 bytes.
    const QString wide = QStringLiteral("/run/") + QString(11, QChar(0x8def));
    const Case cases[] = {
        {QStringLiteral("/run/user/1000"), QStringLiteral("/run/user/1000/yendar")},
        {runtime33, runtime33 + QStringLiteral("/yendar")},
        {runtime34, QStringLiteral("/tmp/yendar-1000")},
        {runtime33 + QStringLiteral("/"), runtime33 + QStringLiteral("/yendar")},
        {wide, QStringLiteral("/tmp/yendar-1000")},
        {QStringLiteral("/") + QString(300, u'x'), QStringLiteral("/tmp/yendar-1000")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.runtime.toStdString());
        const QString control = Paths::resolveControlDirectory(c.runtime, 1000);
        EXPECT_EQ(control, c.control);
        EXPECT_TRUE(Paths::fitsSocketPaths(control));
        // The longest path ssh binds there.
        const QByteArray bound = QFile::encodeName(Paths::controlPathPrefixFor(control, QStringLiteral("/d")))
            + QByteArray(40, 'c') + '.' + QByteArray(16, 't');
        EXPECT_LE(bound.size(), 107);
    }
    EXPECT_TRUE(Paths::fitsSocketPaths(QStringLiteral("/tmp/yendar-4294967295")));
    EXPECT_TRUE(Paths::fitsSocketPaths(QString(40, u'x')));
    EXPECT_FALSE(Paths::fitsSocketPaths(QString(41, u'x')));
}

// A layout given a control folder whose sockets would not fit shares no connection, as with an
// unsafe one: ssh would fail every upload there.
TEST(PathsTest, AControlFolderTooLongForItsSocketsSharesNothing)
{
    QTemporaryDir tmp(QStringLiteral("/tmp/yp-XXXXXX"));
    ASSERT_TRUE(tmp.isValid());
    QString control = tmp.path() + u'/';
    control += QString(41 - control.size(), u'c');
    ASSERT_FALSE(Paths::fitsSocketPaths(control));
    EXPECT_EQ(Paths::controlPathPrefix(DataLayout(tmp.path() + QStringLiteral("/data"), true, control)), std::nullopt);
    EXPECT_FALSE(QFileInfo::exists(control));
    control.chop(1);
    EXPECT_TRUE(Paths::controlPathPrefix(DataLayout(tmp.path() + QStringLiteral("/data"), true, control)).has_value());
}

TEST(PathsTest, EnsureCreatesNarrowsAndRefusesAFile)
{
    QTemporaryDir tmp;
    const QString nested = tmp.path() + QStringLiteral("/a/b/c");
    EXPECT_TRUE(Paths::ensure(nested));
    EXPECT_EQ(modeOf(nested), 0700u);
    EXPECT_EQ(modeOf(tmp.path() + QStringLiteral("/a")), 0700u);

    const QString wide = tmp.path() + QStringLiteral("/wide");
    ::mkdir(QFile::encodeName(wide).constData(), 0755);
    ::chmod(QFile::encodeName(wide).constData(), 0755);
    EXPECT_TRUE(Paths::ensure(wide));
    EXPECT_EQ(modeOf(wide), 0700u);

    const QString file = tmp.path() + QStringLiteral("/file");
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("keep");
    f.close();
    const mode_t before = modeOf(file);
    EXPECT_FALSE(Paths::ensure(file));
    EXPECT_EQ(modeOf(file), before);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("keep"));
}

TEST(PathsTest, PrivateDirectoryCheckRejectsLinksAndWideModes)
{
    QTemporaryDir tmp;
    const QString dir = tmp.path() + QStringLiteral("/d");
    ASSERT_TRUE(Paths::ensure(dir));
    EXPECT_TRUE(Paths::isPrivateDirectory(dir));
    const QString link = tmp.path() + QStringLiteral("/link");
    ASSERT_TRUE(QFile::link(dir, link));
    EXPECT_FALSE(Paths::isPrivateDirectory(link));
    ::chmod(QFile::encodeName(dir).constData(), 0755);
    EXPECT_FALSE(Paths::isPrivateDirectory(dir));
}

// The control folder's fallback lives in /tmp, where another account can place a link at its
// name at any moment, also between a look and the creation. Whatever the timing, a folder the
// link points to keeps its mode, and a success means our own real 0700 folder stands there.
TEST(PathsTest, APrivateDirectoryIsNeverMadeOrChangedThroughALink)
{
    QTemporaryDir tmp;
    const QString name = tmp.path() + QStringLiteral("/yendar-1000");
    const QString victim = tmp.path() + QStringLiteral("/victim");
    ASSERT_EQ(::mkdir(QFile::encodeName(victim).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0755), 0);

    // A link in the way from the start: refused, the folder behind it untouched.
    ASSERT_TRUE(QFile::link(victim, name));
    EXPECT_FALSE(Paths::makePrivateDirectory(name));
    EXPECT_EQ(modeOf(victim), 0755u);
    ASSERT_TRUE(QFile::remove(name));

    const QByteArray target = QFile::encodeName(victim);
    const QByteArray at = QFile::encodeName(name);
    std::atomic<bool> stop{false};
    std::thread attacker([&] {
        while (!stop) {
            ::symlink(target.constData(), at.constData());
            ::unlink(at.constData()); // a link only: a real folder is not removed by unlink
        }
    });
    // 2000 tries against the link, and on until one succeeds: on a busy machine the link can
    // be in the way of every try for a while (a minute stands for never).
    int made = 0;
    QElapsedTimer trying;
    trying.start();
    for (int attempt = 0; (attempt < 2000 || made == 0) && trying.elapsed() < TestEnv::neverMs && modeOf(victim) == 0755u;
         ++attempt) {
        if (Paths::makePrivateDirectory(name)) {
            ++made;
            struct stat st {};
            EXPECT_EQ(::lstat(at.constData(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 07777, 0700u);
        }
        ::rmdir(at.constData());
    }
    stop = true;
    attacker.join();
    EXPECT_EQ(modeOf(victim), 0755u);
    EXPECT_GT(made, 0);

    // A folder of ours with a wider mode is narrowed; one that is a plain file is refused.
    ::rmdir(at.constData());
    ASSERT_EQ(::mkdir(at.constData(), 0755), 0);
    ASSERT_EQ(::chmod(at.constData(), 0755), 0);
    EXPECT_TRUE(Paths::makePrivateDirectory(name));
    EXPECT_EQ(modeOf(name), 0700u);
    const QString file = tmp.path() + QStringLiteral("/file");
    QFile(file).open(QIODevice::WriteOnly);
    EXPECT_FALSE(Paths::makePrivateDirectory(file));
    EXPECT_FALSE(Paths::makePrivateDirectory(tmp.path() + QStringLiteral("/missing/parent")));
}
