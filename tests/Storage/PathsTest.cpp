#include "Storage/Paths.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::lstat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 07777;
}

} // namespace

TEST(PathsTest, OverrideCountsOnlyWhenNotEmpty)
{
    EXPECT_FALSE(Paths::overrideFromValue(nullptr));
    EXPECT_FALSE(Paths::overrideFromValue(""));
    EXPECT_EQ(Paths::overrideFromValue("/x").value(), QStringLiteral("/x"));
}

TEST(PathsTest, DataDirectoryResolution)
{
    struct Case {
        std::optional<QString> override;
        QString xdg;
        QString expected;
    };
    const QString home = QStringLiteral("/home/u");
    const Case cases[] = {
        {std::nullopt, {}, QStringLiteral("/home/u/.local/share/Yendar")},
        {std::nullopt, QStringLiteral("/data/xdg"), QStringLiteral("/data/xdg/Yendar")},
        {std::nullopt, QStringLiteral("relative"), QStringLiteral("/home/u/.local/share/Yendar")},
        {QStringLiteral("~/tmp/x"), {}, QStringLiteral("/home/u/tmp/x")},
        {QStringLiteral("~"), {}, QStringLiteral("/home/u")},
        {QStringLiteral("/abs/dir/"), QStringLiteral("/ignored"), QStringLiteral("/abs/dir")},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Paths::resolveDataDirectory(c.override, home, c.xdg), c.expected) << c.expected.toStdString();
    EXPECT_EQ(Paths::resolveDataDirectory(QStringLiteral("rel"), home, {}), QDir::current().absoluteFilePath("rel"));
}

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
