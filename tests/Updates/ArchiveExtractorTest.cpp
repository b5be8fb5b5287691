// Unpacking update archives in process: good archives keep modes and links; hostile ones
// fail without writing anything outside the build folder.
#include "Updates/ArchiveExtractor.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/ZipBuilder.h"

#include <QDirIterator>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace ServiceTestKit;

namespace {

// Gives each test its own temporary folder with the build folder three levels down and a sibling
// named outside. That sibling has to exist: otherwise a write that escaped into it could fail just
// for want of the folder, and the test would pass for the wrong reason.
class Extract : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        build = tmp.filePath(QStringLiteral("data/updates/58"));
        outside = tmp.filePath(QStringLiteral("outside"));
        ASSERT_TRUE(QDir().mkpath(build));
        ASSERT_TRUE(QDir().mkpath(outside));
    }

    // Everything in the temporary folder apart from the build folder and the archive.
    QStringList strayEntries() const
    {
        QStringList found;
        // Hidden and System are needed to list dot files, dangling links and special files too,
        // which a plain listing leaves out.
        QDirIterator it(tmp.path(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // The parents of the build folder (data and data/updates) are skipped because build
            // starts with their path. The outside folder itself is exempt, but anything inside it
            // is reported.
            if (!path.startsWith(build) && !path.endsWith(QStringLiteral(".zip"))
                && !build.startsWith(path) && path != outside)
                found << path;
        }
        return found;
    }

    QTemporaryDir tmp;
    QString build;
    QString outside;
};

TEST_F(Extract, AGoodArchiveKeepsModesAndLinksButNoSpecialBits)
{
    const QString zip = tmp.filePath(QStringLiteral("good.zip"));
    // The program is recorded with the set-user-ID bit (04755) and must come out as 0755, while
    // the narrower modes 0750 and 0640 must be kept exactly. The link's target is relative to the
    // folder it lies in, so ../yendar from resources is Yendar/yendar.
    ASSERT_TRUE(ZipBuilder()
                    .directory("Yendar/", 0755)
                    .file("Yendar/yendar", "#!/bin/bash\n", 04755)
                    .directory("Yendar/resources/", 0750)
                    .file("Yendar/resources/readme.txt", "hi\n", 0640)
                    .link("Yendar/resources/program", "../yendar")
                    .write(zip));
    QString error;
    ASSERT_EQ(ArchiveExtractor::extract(zip, build, &error), std::nullopt) << error.toStdString();
    EXPECT_EQ(readAll(build + QStringLiteral("/Yendar/resources/readme.txt")), "hi\n");
    EXPECT_EQ(modeOf(build + QStringLiteral("/Yendar/yendar")), 0755u);
    EXPECT_EQ(modeOf(build + QStringLiteral("/Yendar/resources")), 0750u);
    EXPECT_EQ(modeOf(build + QStringLiteral("/Yendar/resources/readme.txt")), 0640u);
    EXPECT_EQ(QFileInfo(build + QStringLiteral("/Yendar/resources/program")).symLinkTarget(), build + QStringLiteral("/Yendar/yendar"));
}

TEST_F(Extract, NothingEscapesTheBuildFolder)
{
    const QByteArray out = QFile::encodeName(outside);
    struct Case {
        const char* name;
        ZipBuilder zip;
        bool fails;
    };
    // The relative link lies in data/updates/58/Yendar, so its four steps up reach the temporary
    // folder and it points at the same outside folder as the absolute one. In the link cases each
    // entry's own name looks harmless; only the link extracted before it would lead the write out.
    const QList<Case> cases = {
        {"../x", ZipBuilder().directory("Yendar/").file("../x", "evil"), true},
        {"deeper ../", ZipBuilder().file("Yendar/../../../outside/x", "evil"), true},
        {"absolute", ZipBuilder().file(out + "/abs", "evil"), true},
        {"a link, then a write through it",
         ZipBuilder().directory("Yendar/").link("Yendar/out", out).file("Yendar/out/planted", "evil"), true},
        {"a relative link, then a write through it",
         ZipBuilder().directory("Yendar/").link("Yendar/up", "../../../../outside").file("Yendar/up/planted", "evil"), true},
        {"a link into a folder that follows", ZipBuilder().link("Yendar", out).file("Yendar/yendar", "evil"), true},
        // The file takes the link's place; nothing is written where the link pointed.
        {"a link, then a file of the same name",
         ZipBuilder().directory("Yendar/").link("Yendar/f", out + "/f").file("Yendar/f", "evil"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case from an empty build folder, since a link left by the case before could
        // change where the next one writes.
        ASSERT_TRUE(QDir(build).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(build));
        const QString zip = tmp.filePath(QStringLiteral("hostile.zip"));
        ASSERT_TRUE(c.zip.write(zip));
        EXPECT_EQ(ArchiveExtractor::extract(zip, build).has_value(), c.fails);
        EXPECT_TRUE(QDir(outside).isEmpty()) << QDir(outside).entryList().join(' ').toStdString();
        // Needed besides the check above: ../x would land in data/updates and the deeper path in
        // data/outside, neither of which is the outside folder.
        EXPECT_EQ(strayEntries(), QStringList());
    }
}

// Sets the Unix mode that a zip's central directory records for its first entry.
void setFirstEntryMode(const QString& zip, quint16 mode)
{
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    QByteArray bytes = file.readAll();
    // This signature opens a central directory record. The length is given explicitly, and the
    // offsets below count from the signature's first byte.
    const qsizetype central = bytes.indexOf(QByteArray("PK\x01\x02", 4));
    ASSERT_GE(central, 0);
    // This byte names the system the entry was made on. The mode bytes patched below carry a Unix
    // mode only when it says Unix.
    ASSERT_EQ(static_cast<quint8>(bytes[central + 5]), 3) << "made on Unix";
    // The mode is stored low byte first: a fifo with 06644 is 0x1DA4, so A4 goes to offset 40 and
    // 1D to 41.
    bytes[central + 40] = static_cast<char>(mode & 0xff);
    bytes[central + 41] = static_cast<char>(mode >> 8);
    // readAll left the position at the end, so writing without the seek would append a second
    // copy. The length is unchanged, so the old bytes are overwritten completely.
    file.seek(0);
    file.write(bytes);
}

TEST_F(Extract, AnEntryMarkedAsFifoDeviceOrSocketComesOutAsAPlainFileAtMost)
{
    for (const quint16 type : {quint16(0010000) /* fifo */, quint16(0020000) /* character device */,
                               quint16(0060000) /* block device */, quint16(0140000) /* socket */}) {
        SCOPED_TRACE(type);
        ASSERT_TRUE(QDir(build).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(build));
        const QString zip = tmp.filePath(QStringLiteral("special.zip"));
        ASSERT_TRUE(ZipBuilder().file("pipe", "").write(zip));
        // 06644 adds the set-user-ID and set-group-ID bits to 0644, so one entry tests both the
        // file type and the special bits.
        setFirstEntryMode(zip, type | 06644);
        // The result is not checked because both outcomes are accepted: the entry may be refused,
        // or it may come out as a plain file.
        ArchiveExtractor::extract(zip, build);
        struct stat st {};
        // lstat looks at the entry itself and does not follow a link. If nothing was created there
        // is nothing to check.
        if (::lstat(QFile::encodeName(build + QStringLiteral("/pipe")).constData(), &st) == 0) {
            EXPECT_TRUE(S_ISREG(st.st_mode));
            EXPECT_EQ(st.st_mode & 07000, 0u);
        }
    }
}

TEST_F(Extract, ABrokenArchiveFails)
{
    const QString zip = tmp.filePath(QStringLiteral("broken.zip"));
    QFile file(zip);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Begins with the signature of a zip entry, so the first four bytes look right and the failure
    // has to come from what follows.
    file.write("PK\x03\x04 this is no archive");
    file.close();
    QString error;
    EXPECT_EQ(ArchiveExtractor::extract(zip, build, &error), UpdateError::extractFailed());
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(ArchiveExtractor::extract(tmp.filePath(QStringLiteral("missing.zip")), build), UpdateError::extractFailed());
    EXPECT_EQ(ArchiveExtractor::extract(zip, tmp.filePath(QStringLiteral("no-such-folder"))), UpdateError::extractFailed());
}

// A zip bomb (a thousand to one) stops at its bound: nothing near its full size reaches the
// disk before the archive is refused.
TEST_F(Extract, AZipBombStopsAtItsBound)
{
    const QString zip = tmp.filePath(QStringLiteral("bomb.zip"));
    // 64 MiB of zero bytes shrink to a tiny archive, which makes the ratio extreme.
    ASSERT_TRUE(ZipBuilder().directory("Yendar/").file("Yendar/yendar", QByteArray(64 << 20, '\0'), 0755).write(zip));
    const qint64 archiveSize = QFileInfo(zip).size();
    // Guards the test itself: the bound, archive size times expansionLimit, has to lie below the
    // full 64 MiB, or complete extraction would also satisfy the last check.
    ASSERT_LT(archiveSize * ArchiveExtractor::expansionLimit, 64 << 20);
    QString reason;
    EXPECT_EQ(ArchiveExtractor::extract(zip, build, &reason), UpdateError::extractFailed());
    EXPECT_FALSE(reason.isEmpty());
    // Adds up whatever files are left in the build folder. A partial file may remain as long as
    // the total keeps to the bound; an empty folder passes too.
    qint64 written = 0;
    QDirIterator it(build, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext())
        written += QFileInfo(it.next()).size();
    EXPECT_LE(written, archiveSize * ArchiveExtractor::expansionLimit);
}

} // namespace
