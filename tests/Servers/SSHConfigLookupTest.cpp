/*
 * Checks how ssh client configuration text turns into the user, host name and port for one typed
 * host. Text is parsed by fromText() into an ordered list of blocks, and resolve() walks that list
 * for the host; load() takes the same path from a file on disk. The first test compares whole
 * results from a table, the next two look at the parsed blocks and the string helpers beneath
 * them, and the last covers files that give no usable text. The tests share no state, so their
 * order does not matter.
 */
#include "Servers/SSHConfigLookup.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using Resolved = SSHConfigLookup::Resolved;

// Wraps the text in an optional so that a table row can tell a value that was set from {}, which
// means no block supplied one.
std::optional<QString> s(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TEST(SSHConfigLookupTest, ResolvesHostsLikeTheClient)
{
    // The expected value lists user, HostName and port in that order; a bare {} means all three
    // stay unset.
    struct Case {
        const char* name;
        const char* file;
        const char* host;
        Resolved expected;
    };
    // Each value is settled separately by the first applicable block that gives a usable one. In
    // the first row the top section sets A and 2200, so B and 22 under "Host web" come too late.
    // With "Port abc" the port stays open, and the later 2222 fills it.
    const Case cases[] = {
        {"top section applies to every host and wins",
         "User A\nPort 2200\nHost web\n  User B\n  Port 22\n", "web", {s("A"), {}, 2200}},
        {"top section for another host", "User A\nPort 2200\nHost web\n  User B\n", "db", {s("A"), {}, 2200}},
        {"first matching block wins", "Host web-*\n  User A\nHost *\n  User B\n", "web-1", {s("A"), {}, {}}},
        {"catch-all after", "Host web-*\n  User A\nHost *\n  User B\n", "db", {s("B"), {}, {}}},
        {"negation keeps others", "Host web-* !web-db\n  User A\n", "web-1", {s("A"), {}, {}}},
        {"negation excludes", "Host web-* !web-db\n  User A\n", "web-db", {}},
        {"negation first still excludes", "Host !web-db web-*\n  User A\n", "web-db", {}},
        {"only a negated pattern never applies", "Host !web-db\n  User A\n", "web-1", {}},
        {"case-insensitive", "Host WEB1\n  User A\n", "web1", {s("A"), {}, {}}},
        {"question mark one char", "Host web?\n  User A\n", "web1", {s("A"), {}, {}}},
        {"question mark not two", "Host web?\n  User A\n", "web10", {}},
        {"first user in block wins", "Host h\n  User A\n  User B\n", "h", {s("A"), {}, {}}},
        {"match block never applied", "Match all\n  User A\nHost h\n  HostName x\n", "h", {{}, s("x"), {}}},
        {"match host criteria ignored", "Match host h\n  User A\n", "h", {}},
        {"user=A", "Host h\n  User=A\n", "h", {s("A"), {}, {}}},
        {"lower-case keyword", "Host h\n  user A\n", "h", {s("A"), {}, {}}},
        {"spaced equals", "Host h\n  USER  =  A\n", "h", {s("A"), {}, {}}},
        {"tab separator", "Host h\n\tUser\tA\n", "h", {s("A"), {}, {}}},
        {"user without value", "Host h\n  User\nHost *\n  User B\n", "h", {s("B"), {}, {}}},
        {"quoted user with blank", "Host h\n  User \"A C\"\n", "h", {s("A C"), {}, {}}},
        {"port abc", "Host h\n  Port abc\n", "h", {}},
        {"port without value", "Host h\n  Port\n", "h", {}},
        {"port +22", "Host h\n  Port +22\n", "h", {{}, {}, 22}},
        {"port beyond 64 bits", "Host h\n  Port 99999999999999999999\n", "h", {}},
        {"bad port does not block a later block", "Host h\n  Port abc\nHost *\n  Port 2222\n", "h", {{}, {}, 2222}},
        {"comments and blank lines", "# User X\n\n   \nHost h\n  # User Y\n  User A\n", "h", {s("A"), {}, {}}},
        {"hash after value is part of it", "Host h\n  User A#B\n", "h", {s("A#B"), {}, {}}},
        {"crlf", "Host h\r\n  User A\r\n  HostName 10.0.0.1\r\n  Port 2222\r\n", "h", {s("A"), s("10.0.0.1"), 2222}},
        {"lone cr does not end a line", "Host h\r  User A\n", "h", {}},
        {"values from several blocks", "Host h\n  HostName x\nHost *\n  User B\n  Port 22\n", "h", {s("B"), s("x"), 22}},
        {"host compared as typed, not HostName", "Host real\n  User A\nHost alias\n  HostName real\n", "alias", {{}, s("real"), {}}},
        {"include not followed", "Include /etc/passwd\nHost h\n  User A\n", "h", {s("A"), {}, {}}},
        {"line starting with equals skipped", "=User A\nHost h\n", "h", {}},
    };
    for (const Case& c : cases) {
        const Resolved got = SSHConfigLookup::fromText(QString::fromUtf8(c.file)).resolve(QString::fromUtf8(c.host));
        EXPECT_EQ(got, c.expected) << c.name;
    }
}

TEST(SSHConfigLookupTest, EveryLookupStartsWithTheTopSection)
{
    const SSHConfigLookup empty = SSHConfigLookup::fromText(QString());
    // Even empty text yields one block, whose "*" pattern lets lines before any Host or Match
    // apply to every host.
    ASSERT_EQ(empty.blocks.size(), 1u);
    EXPECT_EQ(empty.blocks[0].patterns, QStringList{QStringLiteral("*")});
    EXPECT_FALSE(empty.blocks[0].isMatch);

    const SSHConfigLookup two = SSHConfigLookup::fromText(QStringLiteral("Host a b\nMatch all\n"));
    // Three blocks: the implicit top one, "Host a b" and "Match all". A Match line must open its
    // own block, or the settings below it would leak into the preceding one.
    ASSERT_EQ(two.blocks.size(), 3u);
    EXPECT_EQ(two.blocks[1].patterns, (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_TRUE(two.blocks[2].isMatch);
    EXPECT_TRUE(two.blocks[2].patterns.isEmpty());
}

TEST(SSHConfigLookupTest, Helpers)
{
    using KV = std::pair<QString, QString>;
    EXPECT_EQ(SSHConfigLookup::splitKeyValue(QStringLiteral("  User = A  ")), KV(QStringLiteral("user"), QStringLiteral("A")));
    // Only the first "=" separates; a second one belongs to the value.
    EXPECT_EQ(SSHConfigLookup::splitKeyValue(QStringLiteral("User==A")), KV(QStringLiteral("user"), QStringLiteral("=A")));
    EXPECT_EQ(SSHConfigLookup::splitKeyValue(QStringLiteral("=A")), KV(QString(), QStringLiteral("A")));

    // A quoted empty string still counts as a word, and an unclosed quote runs to the end of the
    // line.
    const QStringList words = SSHConfigLookup::splitArgs(QStringLiteral(" a  \"b c\" \"\" \"d"));
    EXPECT_EQ(words, (QStringList{QStringLiteral("a"), QStringLiteral("b c"), QString(), QStringLiteral("d")}));

    EXPECT_TRUE(SSHConfigLookup::wildcardMatch(QStringLiteral("*"), QString()));
    EXPECT_TRUE(SSHConfigLookup::wildcardMatch(QStringLiteral("**a*"), QStringLiteral("xxA")));
    // The pattern has to cover the whole text, not just a prefix.
    EXPECT_FALSE(SSHConfigLookup::wildcardMatch(QStringLiteral("a"), QStringLiteral("ab")));
    EXPECT_FALSE(SSHConfigLookup::wildcardMatch(QStringLiteral("?"), QString()));
    // Here "*" takes "12" and "?" takes "7"; dots are literal.
    EXPECT_TRUE(SSHConfigLookup::wildcardMatch(QStringLiteral("10.0.*.?"), QStringLiteral("10.0.12.7")));
}

TEST(SSHConfigLookupTest, UnreadableFilesResolveToNothing)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("folder"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString invalid = dir.filePath(QStringLiteral("invalid"));
    {
        // The inner scope closes the file, flushing the text to disk before load() reads it.
        QFile f(invalid);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The bytes 0xff and 0xfe never occur in valid UTF-8. "Host *" would match any host, so an
        // empty result shows the whole file was rejected.
        f.write("Host *\n  User A\xff\xfe\n");
    }
    const QString good = dir.filePath(QStringLiteral("good"));
    {
        QFile f(good);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Host *\n  User A\n");
    }
    for (const QString& path : {dir.filePath(QStringLiteral("missing")), folder, invalid})
        EXPECT_EQ(SSHConfigLookup::load(path).resolve(QStringLiteral("h")), Resolved{}) << path.toStdString();
    // The same text without the bad bytes does resolve, which ties the empty result for the
    // invalid file to its encoding.
    EXPECT_EQ(SSHConfigLookup::load(good).resolve(QStringLiteral("h")).user, s("A"));
}
