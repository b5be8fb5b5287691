#include "Storage/Log.h"

#include "Storage/Paths.h"
#include "Storage/StorageTestUtil.h"
#include "fixtures/FifoReleaser.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

using namespace StorageTestUtil;

namespace {

struct LogTest : ::testing::Test {
    QString folder = TestEnv::dataDirectory() + "/logs";
    QString file = folder + "/yendar.log";
    void SetUp() override { Log::flush(); }
    QByteArray content()
    {
        Log::flush();
        return readFile(file);
    }
};

const QRegularExpression kStamp(QStringLiteral("^\\[([0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2})\\] "));

} // namespace

TEST_F(LogTest, AFreshFolderGetsA0700FolderAnd0600FileWithOneLine)
{
    ASSERT_TRUE(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
    Log::write("第一行");
    const QByteArray text = content();
    EXPECT_EQ(modeOf(folder), 0700u);
    EXPECT_EQ(modeOf(file), 0600u);
    EXPECT_EQ(text.count('\n'), 1);
    EXPECT_TRUE(text.endsWith(" 第一行\n")) << text.constData();
    EXPECT_EQ(TestEnv::layout().logFile(), file);
}

TEST_F(LogTest, AppendsAndRecreatesADeletedFileOrFolder)
{
    Log::write("one");
    Log::write("two");
    const QStringList both = lines(QString::fromUtf8(content()));
    ASSERT_GE(both.size(), 2);
    EXPECT_TRUE(both[both.size() - 2].endsWith("] one"));
    EXPECT_TRUE(both.last().endsWith("] two"));

    ASSERT_TRUE(QFile::remove(file));
    Log::write("after file removed");
    EXPECT_EQ(lines(QString::fromUtf8(content())).size(), 1);
    EXPECT_EQ(modeOf(file), 0600u);

    ASSERT_TRUE(QDir(folder).removeRecursively());
    Log::write("after folder removed");
    const QStringList again = lines(QString::fromUtf8(content()));
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again[0].endsWith("] after folder removed"));
    EXPECT_EQ(modeOf(folder), 0700u);
}

TEST_F(LogTest, LineFormat)
{
    ASSERT_TRUE(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // Gregorian calendar and ASCII digits whatever the region settings.
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::Arabic, QLocale::Egypt));
    Log::write(QString());
    QLocale::setDefault(saved);
    Log::write("  a\nb  ");
    const QDateTime after = QDateTime::currentDateTime().addSecs(1);
    const QByteArray text = content();
    const QList<QByteArray> raw = text.split('\n');
    ASSERT_EQ(raw.size(), 3) << text.constData(); // empty line, "  a\nb  ", and the end
    const QString first = QString::fromUtf8(raw[0]);
    const QRegularExpressionMatch m = kStamp.match(first);
    ASSERT_TRUE(m.hasMatch()) << first.toStdString();
    EXPECT_EQ(first.size(), m.capturedLength(0)); // "[" + time + "] " and nothing else
    // Local time, no zone suffix.
    const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss");
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);
    // The text goes in untrimmed; its line feed is written as an escape.
    EXPECT_TRUE(raw[1].endsWith("]   a\\nb  ")) << raw[1].constData();
    EXPECT_EQ(raw[2], QByteArray());
}

// Text from outside (a host name, ssh's output, a server's reply) can hold any character: one
// call stays one line, and no control character reaches the file raw.
TEST_F(LogTest, ControlCharactersAreEscapedSoNoTextForgesALine)
{
    struct Case {
        QString text;
        QByteArray line;
    };
    const Case cases[] = {
        {QStringLiteral("host\n[2025-01-01 00:00:00] 已传 x"), "host\\n[2025-01-01 00:00:00] 已传 x"},
        {QStringLiteral("a\rb\tc"), "a\\rb\\tc"},
        {QString::fromUtf16(u"esc\x1b[31mred\x7f\x85\x9f|\0|", 17), "esc\\x1b[31mred\\x7f\\x85\\x9f|\\x00|"},
        {QStringLiteral("截图3 → 服务器 ✓ \\n"), "截图3 → 服务器 ✓ \\n"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
        Log::write(c.text);
        const QByteArray text = content();
        ASSERT_EQ(text.count('\n'), 1) << text.constData();
        const QByteArray line = text.chopped(1);
        EXPECT_TRUE(line.endsWith("] " + c.line)) << line.constData();
        for (const char byte : line.mid(22))
            EXPECT_FALSE(static_cast<unsigned char>(byte) < 0x20 || byte == 0x7f) << line.constData();
        EXPECT_FALSE(QString::fromUtf8(line).contains(QRegularExpression(QStringLiteral("[\\x{80}-\\x{9f}]"))));
    }
}

// A FIFO at the log's name would hold the writer (and the flush at exit) up for as long as
// nobody reads it; a link would send the line elsewhere. Neither happens: the line is dropped.
TEST_F(LogTest, AFifoOrALinkAtTheNameNeitherHoldsUpNorRedirectsALine)
{
    ASSERT_TRUE(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
    {
        FifoReleaser release(file);
        Log::write("into a fifo");
        Log::flush();
        EXPECT_FALSE(release.opened()) << "the writer waited for a peer on the FIFO";
    }
    ASSERT_TRUE(QFile::remove(file));

    QTemporaryDir elsewhere;
    const QString other = elsewhere.filePath("other.log");
    ASSERT_TRUE(writeFile(other, "theirs\n"));
    ASSERT_TRUE(QFile::link(other, file));
    Log::write("through a link");
    Log::flush();
    EXPECT_EQ(readFile(other), QByteArray("theirs\n"));

    ASSERT_TRUE(QFile::remove(file));
    Log::write("back");
    const QStringList again = lines(QString::fromUtf8(content()));
    ASSERT_EQ(again.size(), 1);
    EXPECT_TRUE(again[0].endsWith("] back"));
}

TEST_F(LogTest, LinesFromSeveralThreadsNeverInterleave)
{
    ASSERT_TRUE(QDir(folder).removeRecursively() || !QFileInfo::exists(folder));
    constexpr int perThread = 300;
    const auto writer = [](char tag) {
        for (int i = 0; i < perThread; ++i)
            Log::write(QStringLiteral("%1-%2-%3").arg(QChar::fromLatin1(tag)).arg(i).arg(QString(40, QChar::fromLatin1(tag))));
    };
    std::thread a(writer, 'a');
    std::thread b(writer, 'b');
    a.join();
    b.join();
    const QStringList all = lines(QString::fromUtf8(content()));
    ASSERT_EQ(all.size(), 2 * perThread);
    int nextA = 0, nextB = 0;
    for (const QString& line : all) {
        const QString text = line.mid(kStamp.match(line).capturedLength(0));
        const QStringList parts = text.split('-');
        ASSERT_EQ(parts.size(), 3) << line.toStdString();
        const QChar tag = parts[0].at(0);
        EXPECT_EQ(parts[2], QString(40, tag));
        EXPECT_EQ(parts[1].toInt(), tag == 'a' ? nextA++ : nextB++); // call order kept per thread
    }
}
