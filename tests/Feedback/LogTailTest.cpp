// The log tail that a feedback report carries.
#include "Feedback/LogTail.h"
#include "fixtures/ServiceTestKit.h"
#include "FeedbackTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Lines "line 1\n" ... "line n\n"; without the last line feed when `finalFeed` is false.
QByteArray lines(int from, int to, bool finalFeed = true)
{
    QByteArray text;
    for (int i = from; i <= to; ++i)
        text += "第 " + QByteArray::number(i) + " 行\n";
    // An empty range (`from` above `to`) yields no text, so there is no line feed to take off.
    if (!finalFeed && !text.isEmpty())
        text.chop(1);
    return text;
}

TEST(LogTail, TheLastThreeHundredLinesOfValidText)
{
    // The byte lengths decide which cuts the cases can make: left(1) to left(3) leave an
    // unfinished emoji, left(1) and left(2) an unfinished Chinese character.
    const QByteArray emoji = QStringLiteral("📎").toUtf8(); // four bytes
    const QByteArray han = QStringLiteral("截").toUtf8();   // three bytes
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray tail;
    };
    const QList<Case> cases = {
        {"an empty log", "", ""},
        {"ten lines are sent whole", lines(1, 10), lines(1, 10)},
        {"exactly 300 lines are sent whole", lines(1, 300), lines(1, 300)},
        {"301 lines lose the first", lines(1, 301), lines(2, 301)},
        {"1000 lines keep the last 300, each with its line feed", lines(1, 1000), lines(701, 1000)},
        {"no final line feed: the last line counts as a line", lines(1, 301, false), lines(2, 301, false)},
        {"exactly 300 lines without a final line feed", lines(1, 300, false), lines(1, 300, false)},
        {"a lone line feed is one empty line", "\n", "\n"},
        {"empty lines count", "a\n\n\n" + lines(1, 299), "\n" + lines(1, 299)},
        {"invalid UTF-8 inside empties the tail", lines(1, 5) + "\xFF" + lines(6, 10), ""},
        {"a character cut in the middle of the log empties the tail", lines(1, 5) + han.left(2) + "\n" + lines(6, 10),
         ""},
        {"an overlong form is invalid", lines(1, 3) + "\xC0\xAF\n", ""},
        {"a lone continuation byte at the end is invalid", lines(1, 3) + "\x80", ""},
        // The fault mended: the log is appended to while it is read, so its last character may
        // be cut in two. The rest is sent.
        {"half a Chinese character at the end", lines(1, 3) + "截图" + han.left(2), lines(1, 3) + "截图"},
        {"a third of a Chinese character at the end", lines(1, 3) + han.left(1), lines(1, 3)},
        {"three quarters of an emoji at the end", lines(1, 2) + emoji.left(3), lines(1, 2)},
        {"half an emoji at the end", lines(1, 2) + emoji.left(2), lines(1, 2)},
        {"a quarter of an emoji at the end", lines(1, 2) + emoji.left(1), lines(1, 2)},
        {"a whole emoji at the end", lines(1, 2) + emoji, lines(1, 2) + emoji},
        {"a cut character after 301 lines", lines(1, 301) + han.left(2), lines(2, 301)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // QString's == treats null and empty as equal, so rows with an empty tail accept either.
        EXPECT_EQ(LogTail::fromBytes(c.bytes), QString::fromUtf8(c.tail));
    }
}

// The result is a number of bytes: those at the end that begin a character without finishing it,
// and 0 when the last character is whole.
TEST(LogTail, IncompleteTailCountsOnlyACutLastCharacter)
{
    const QByteArray emoji = QStringLiteral("📎").toUtf8();
    EXPECT_EQ(LogTail::incompleteTail(""), 0);
    EXPECT_EQ(LogTail::incompleteTail("abc"), 0);
    EXPECT_EQ(LogTail::incompleteTail(emoji), 0);
    EXPECT_EQ(LogTail::incompleteTail("a" + emoji.left(1)), 1);
    EXPECT_EQ(LogTail::incompleteTail("a" + emoji.left(2)), 2);
    EXPECT_EQ(LogTail::incompleteTail("a" + emoji.left(3)), 3);
    EXPECT_EQ(LogTail::incompleteTail(emoji.left(3)), 3);
    // 0xC3 opens a two-byte character: alone it is unfinished, and 0xA9 after it completes it.
    EXPECT_EQ(LogTail::incompleteTail("\xC3"), 1);
    EXPECT_EQ(LogTail::incompleteTail("\xC3\xA9"), 0);
    // Not a cut character: left for the decoder to refuse.
    EXPECT_EQ(LogTail::incompleteTail("a\x80\x80\x80"), 0);
    // 0xFF occurs nowhere in UTF-8, so no further byte could complete it.
    EXPECT_EQ(LogTail::incompleteTail("a\xFF"), 0);
}

TEST(LogTail, AFileThatCannotBeReadGivesNoTail)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    EXPECT_EQ(LogTail::read(tmp.filePath(QStringLiteral("missing.log"))), QString());
    // A folder in the log's place.
    EXPECT_EQ(LogTail::read(tmp.path()), QString());
    const QString path = tmp.filePath(QStringLiteral("yendar.log"));
    ASSERT_TRUE(FeedbackTestKit::writeFile(path, lines(1, 400)));
    // Of 400 lines the last 300 remain, so the first one kept is 400 - 300 + 1 = 101.
    EXPECT_EQ(LogTail::read(path), QString::fromUtf8(lines(101, 400)));
}

} // namespace
