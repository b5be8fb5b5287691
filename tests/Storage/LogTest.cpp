#include "Storage/Log.h"

#include "Storage/Paths.h"
#include "Storage/StorageTestUtil.h"
#include "fixtures/TestEnv.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>

#include <gtest/gtest.h>

#include <thread>

using namespace StorageTestUtil;

namespace {

struct LogTest : ::testing::Test {
    QString folder = Paths::dataDirectory() + "/logs";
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
    EXPECT_EQ(Log::filePath(), file);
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
    ASSERT_EQ(raw.size(), 4) << text.constData(); // empty line, "a", "b  ", and the end
    const QString first = QString::fromUtf8(raw[0]);
    const QRegularExpressionMatch m = kStamp.match(first);
    ASSERT_TRUE(m.hasMatch()) << first.toStdString();
    EXPECT_EQ(first.size(), m.capturedLength(0)); // "[" + time + "] " and nothing else
    // Local time, no zone suffix.
    const QDateTime stamp = QDateTime::fromString(m.captured(1), "yyyy-MM-dd HH:mm:ss");
    EXPECT_GE(stamp, before.addMSecs(-before.time().msec()));
    EXPECT_LE(stamp, after);
    // The text goes in unchanged, line feed included.
    EXPECT_TRUE(raw[1].endsWith("]   a")) << raw[1].constData();
    EXPECT_EQ(raw[2], QByteArray("b  "));
    EXPECT_EQ(raw[3], QByteArray());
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
