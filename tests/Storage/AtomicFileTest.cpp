/*
 * Runs the atomic write and the set-aside copy on real files, each case in its own temporary
 * folder. The two calls report in opposite ways: an empty result from write means success and a
 * value is the error text, while setAside returns the path of its copy, or nothing when it made
 * none.
 */
#include "Storage/AtomicFile.h"

#include "Storage/StorageTestUtil.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace StorageTestUtil;

TEST(AtomicFileTest, TheModeIsExactWhateverTheUmask)
{
    struct Case {
        mode_t umask;
        mode_t mode;
    };
    // A mode handed only to open() would be cut by the umask: 0644 under 077 becomes 0600, which
    // the third case would catch.
    const Case cases[] = {{0, 0600}, {022, 0600}, {077, 0644}, {0, 0644}};
    for (const Case& c : cases) {
        QTemporaryDir tmp;
        // The umask belongs to the whole process, so it is put back right after the write, before
        // anything else creates files.
        const mode_t saved = ::umask(c.umask);
        const auto error = AtomicFile::write(tmp.path() + "/f", "data", c.mode);
        ::umask(saved);
        EXPECT_FALSE(error);
        EXPECT_EQ(modeOf(tmp.path() + "/f"), c.mode) << std::oct << c.umask << " " << c.mode;
        EXPECT_EQ(readFile(tmp.path() + "/f"), QByteArray("data"));
    }
}

TEST(AtomicFileTest, ReplacesALinkRatherThanWritingThroughIt)
{
    QTemporaryDir tmp;
    const QString outside = tmp.path() + "/outside";
    ASSERT_TRUE(writeFile(outside, "untouched"));
    ASSERT_TRUE(QFile::link(outside, tmp.path() + "/state.json"));
    EXPECT_FALSE(AtomicFile::write(tmp.path() + "/state.json", "{}"));
    EXPECT_EQ(readFile(outside), QByteArray("untouched"));
    EXPECT_FALSE(QFileInfo(tmp.path() + "/state.json").isSymLink());
    EXPECT_EQ(readFile(tmp.path() + "/state.json"), QByteArray("{}"));
}

TEST(AtomicFileTest, AFailureLeavesNoTemporaryFile)
{
    QTemporaryDir tmp;
    // A file cannot be renamed over a folder, so this write has to fail, and a temporary file left
    // beside the target would show in the listing.
    ASSERT_TRUE(QDir().mkpath(tmp.path() + "/target/inside"));
    const auto error = AtomicFile::write(tmp.path() + "/target", "x");
    ASSERT_TRUE(error);
    EXPECT_FALSE(error->isEmpty());
    EXPECT_EQ(entries(tmp.path()), QStringList{"target"});
    EXPECT_TRUE(AtomicFile::write(tmp.path() + "/missing/f", "x")); // no folder
}

TEST(AtomicFileTest, SetAsideCopiesWithMode0600AndNeverReplacesAnEarlierCopy)
{
    QTemporaryDir tmp;
    const QString file = tmp.path() + "/state.json";
    EXPECT_FALSE(AtomicFile::setAside(file)); // nothing to copy

    ASSERT_TRUE(writeFile(file, "first"));
    ::chmod(QFile::encodeName(file).constData(), 0644);
    const auto one = AtomicFile::setAside(file);
    ASSERT_TRUE(writeFile(file, "second"));
    // This call follows the first almost at once, so a name built only from a time in whole
    // seconds could repeat.
    const auto two = AtomicFile::setAside(file);
    ASSERT_TRUE(one && two);
    EXPECT_NE(*one, *two);
    EXPECT_TRUE(QRegularExpression("/state\\.json\\.bad-\\d{8}-\\d{6}$").match(*one).hasMatch()) << one->toStdString();
    EXPECT_EQ(readFile(*one), QByteArray("first"));
    EXPECT_EQ(readFile(*two), QByteArray("second"));
    // The source was set to 0644, so this mode is not inherited from it.
    EXPECT_EQ(modeOf(*one), 0600u);
    EXPECT_EQ(readFile(file), QByteArray("second")); // the original stays
}
