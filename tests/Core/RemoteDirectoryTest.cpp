/*
 * Runs one table of paths through the two checks of RemoteDirectory. isValid takes paths that
 * start with ~/ or /, while isValidAbsolute takes just those that start with /. Both refuse empty
 * segments, a trailing slash, the segments . and .., blanks, shell metacharacters and the
 * non-ASCII letters tried here.
 */
#include "Core/RemoteDirectory.h"

#include <gtest/gtest.h>

TEST(RemoteDirectoryTest, AcceptsOnlySimplePaths)
{
    struct Case {
        const char16_t* directory;
        bool valid;
        // True only in rows where valid is true too: an absolute path has to meet the same rules
        // for its segments.
        bool validAbsolute;
    };
    // Dots are judged by whole segment, not by substring: ~/.yendar and ~/... pass, while ~/.. and
    // ~/./yendar fail.
    const Case cases[] = {
        {u"~/yendar", true, false},
        {u"~/a/b.c/d_e-f", true, false},
        {u"/srv/yendar", true, true},
        {u"/home/u/yendar", true, true},
        {u"~/...", true, false}, // three dots is an ordinary name
        {u"~/.yendar", true, false},
        {u"~/__YENDAR_PUBKEY__", true, false}, // legal name; renders must not expand it again
        {u"", false, false},
        {u"~", false, false},
        {u"~/", false, false},
        {u"/", false, false},
        {u"//", false, false},
        {u"yendar", false, false},
        {u"~yendar", false, false},
        {u"~root/yendar", false, false},
        {u"~/yendar/", false, false},
        {u"~//yendar", false, false},
        {u"~/./yendar", false, false},
        {u"~/..", false, false},
        {u"~/a/../..", false, false},
        {u"/..", false, false},
        {u"~/a b", false, false},
        {u"~/a;rm -rf ~", false, false},
        {u"~/a`id`", false, false},
        {u"~/$(id)", false, false},
        {u"~/a'b", false, false},
        {u"~/a\"b", false, false},
        {u"~/a|b", false, false},
        {u"~/a\nb", false, false},
        {u"~/a\\b", false, false},
        {u"~/a\tb", false, false},
        {u"~/a*", false, false},
        {u"~/\u00e9t\u00e9", false, false},
    };
    for (const Case& c : cases) {
        const QString directory = QString::fromUtf16(c.directory);
        EXPECT_EQ(RemoteDirectory::isValid(directory), c.valid) << directory.toStdString();
        EXPECT_EQ(RemoteDirectory::isValidAbsolute(directory), c.validAbsolute) << directory.toStdString();
    }
    // An embedded NUL needs an explicit length.
    EXPECT_FALSE(RemoteDirectory::isValid(QString::fromUtf16(u"~/a\0b", 5)));
}
