#include "Storage/Paths.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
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
