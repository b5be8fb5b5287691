/*
 * Checks which command lines are answered with a text and which let the program start. A table
 * runs argument lists through the answer function with a fixed version and build number, and an
 * absent result means a normal start. A second test measures the layout of the help text itself.
 */
#include "Main/CommandLine.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
    QStringList arguments;
    std::optional<QByteArray> printed; // UTF-8, none: the program starts
};

const QByteArray help = "Yendar 命令行：\n"
                        "  --version               版本\n"
                        "测试请带 YENDAR_DATA=/tmp/yendar-test，别碰真实数据目录。";

} // namespace

TEST(CommandLineTest, AnswersByTheFirstArgumentOnly)
{
    // Options match exactly, case included. Any other first argument beginning with two dashes is
    // refused by name, while "-H", "open" or an empty one lets the program start.
    const Case cases[] = {
        {{}, std::nullopt},
        {{"-h"}, help},
        {{"--help"}, help},
        {{"--help", "--version"}, help},
        {{"--version"}, QByteArray("Yendar 1.2.3 (45)")},
        {{"--version", "--help", "x"}, QByteArray("Yendar 1.2.3 (45)")},
        {{"--Version"}, QByteArray("正式版没有命令行子命令（--Version）")},
        {{"--versionx"}, QByteArray("正式版没有命令行子命令（--versionx）")},
        {{"--x"}, QByteArray("正式版没有命令行子命令（--x）")},
        {{"--paths"}, QByteArray("正式版没有命令行子命令（--paths）")},
        {{"--"}, QByteArray("正式版没有命令行子命令（--）")},
        {{"-H"}, std::nullopt},
        {{"-version"}, std::nullopt},
        {{"open", "--version"}, std::nullopt},
        {{""}, std::nullopt},
    };
    for (const Case& c : cases) {
        const auto text = CommandLine::answer(c.arguments, QStringLiteral("1.2.3"), QStringLiteral("45"));
        SCOPED_TRACE(c.arguments.join(QLatin1Char(' ')).toStdString());
        // This has to be fatal: the comparison below dereferences `printed`, which is empty where
        // a start is expected.
        ASSERT_EQ(text.has_value(), c.printed.has_value());
        if (text) {
            EXPECT_EQ(text->toUtf8(), *c.printed);
        }
    }
}

TEST(CommandLineTest, HelpTextPadsTheOptionToTwentyFourColumns)
{
    const QStringList lines = CommandLine::helpText().split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[1].indexOf(QStringLiteral("版本")), 2 + 24);
    // "--help" contains "-h" too, so this keeps both spellings out of the text.
    EXPECT_FALSE(CommandLine::helpText().contains(QStringLiteral("-h")));
}
