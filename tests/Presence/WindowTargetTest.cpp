/*
 * Checks the order in which WindowTarget::resolve turns an application id and a title into a paste
 * target. The id must be a listed terminal; then the best-scoring server keyword in the title
 * wins, then a local pattern, and last the fallbacks among the servers. Each test fills a table of
 * Case rows and sends them through check, which supplies the shared terminal list. Many rows are
 * built so that the wrong rule would give a different target, so changing a server's ready flag or
 * place in the list can empty a row of its meaning.
 */
#include "Presence/WindowTarget.h"

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

// googletest finds this through the namespace of its argument's type, so it has to stay outside
// the unnamed namespace below. Without it a failed comparison would not show the kind and server
// in this readable form.
static void PrintTo(const PasteTarget& target, std::ostream* os)
{
    switch (target.kind) {
    case PasteTarget::Kind::server:
        *os << "server " << target.server.toString().toStdString();
        break;
    case PasteTarget::Kind::notTerminal:
        *os << "notTerminal";
        break;
    case PasteTarget::Kind::local:
        *os << "local";
        break;
    case PasteTarget::Kind::noServer:
        *os << "noServer";
        break;
    }
}

namespace {

const QUuid s1 = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000001}"));
const QUuid s2 = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000002}"));
const QUuid s3 = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-000000000003}"));
// Stays out of every server list, to stand as a default that names no listed server.
const QUuid unlisted = QUuid::fromString(QStringLiteral("{00000000-0000-0000-0000-0000000000ff}"));

// Compared with letter case: "xterm" is refused although "XTerm" is listed.
const QStringList terminals{QStringLiteral("XTerm"), QStringLiteral("kitty")};

struct Case {
    const char* name;
    // Both nullopt and an empty string are refused as no terminal.
    std::optional<QString> windowClass;
    QString title;
    QList<TargetServer> servers;
    QStringList patterns;
    // May name a server that is disabled or not in the list; only the latter makes it void.
    std::optional<QUuid> defaultServer;
    PasteTarget expected;
};

// The check is non-fatal, so the rest of a table still runs after a failing row.
void check(const Case& c)
{
    EXPECT_EQ(WindowTarget::resolve(c.windowClass, c.title, c.servers, c.patterns, terminals, c.defaultServer), c.expected)
        << c.name;
}

// A listed terminal, so the rows that use it pass the gate and depend on the title alone.
const QString xterm = QStringLiteral("XTerm");

} // namespace

TEST(WindowTargetTest, TerminalGate)
{
    // Ready, alone in the list, and its keyword is in each title below. Without the gate the
    // refused rows would give s1, or local for the row with a pattern.
    const QList<TargetServer> one{{s1, true, {"prod"}, {}}};
    const Case cases[] = {
        {"no application id", std::nullopt, "prod", one, {}, {}, PasteTarget::notTerminal()},
        {"letter case differs", QString("xterm"), "prod", one, {}, {}, PasteTarget::notTerminal()},
        {"not listed, keyword in title", QString("firefox"), "prod", one, {".*"}, {}, PasteTarget::notTerminal()},
        {"empty id", QString(""), "prod", one, {}, {}, PasteTarget::notTerminal()},
        {"listed", QString("kitty"), "prod", one, {}, {}, PasteTarget::toServer(s1)},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(WindowTargetTest, TitleKeywords)
{
    // A score is the length of a server's longest keyword found in the title. In "alpha beta", s1
    // and s3 score 5 and s2 scores 4, since "beta1" is not in the title; the tie goes to s1, the
    // first listed. Rows about a keyword that must not match give it to a disabled s2 beside a
    // ready s1: a false match would yield s2, while a miss falls through to the only ready server,
    // s1.
    const Case cases[] = {
        {"longer keyword wins", xterm, "deploy@web-01 on gpu-cluster-7",
         {{s1, true, {"web-01@"}, {}}, {s1, true, {"deploy@web-01"}, {}}}, {}, {}, PasteTarget::toServer(s1)},
        {"7 against 12 characters: the second server", xterm, "me@gateway ~ bastion.corp",
         {{s1, true, {"gateway"}, {}}, {s2, true, {"bastion.corp"}, {}}}, {}, {}, PasteTarget::toServer(s2)},
        {"equal scores: the first listed", xterm, "alpha beta",
         {{s1, true, {"alpha"}, {}}, {s2, true, {"beta1", "beta"}, {}}, {s3, true, {"alpha"}, {}}}, {}, {},
         PasteTarget::toServer(s1)},
        {"the best keyword of each server counts", xterm, "aa bbbb",
         {{s1, true, {"aa"}, {}}, {s2, true, {"zzzzzzzz", "bbbb"}, {}}}, {}, {}, PasteTarget::toServer(s2)},
        // " host " is matched as "host" but scores its stored length 6, beating "hosts" (5).
        {"stored blanks count in the score", xterm, "ssh HOSTS",
         {{s1, true, {"hosts"}, {}}, {s2, true, {" host "}, {}}}, {}, {}, PasteTarget::toServer(s2)},
        {"tabs and wide spaces trimmed", xterm, "on HOST now",
         {{s1, false, {"\thost\u3000"}, {}}, {s2, true, {}, {}}}, {}, {}, PasteTarget::toServer(s1)},
        // Blank-only keywords never match, so the only ready server is chosen, not s2.
        {"blank keyword", xterm, "a  \t  b",
         {{s1, true, {"nomatch"}, {}}, {s2, false, {"  ", "\t", "\u3000"}, {}}}, {}, {}, PasteTarget::toServer(s1)},
        {"line breaks are not trimmed", xterm, "user@prod",
         {{s1, true, {"nomatch"}, {}}, {s2, false, {"prod\n"}, {}}}, {}, {}, PasteTarget::toServer(s1)},
        {"disabled server by keyword", xterm, "root@prod-db",
         {{s1, true, {"staging"}, {}}, {s2, false, {"prod-db"}, {}}}, {}, {}, PasteTarget::toServer(s2)},
        {"case-insensitive beyond ASCII", xterm, "прод-сервер",
         {{s1, true, {"x"}, {}}, {s2, false, {"ПРОД"}, {}}}, {}, {}, PasteTarget::toServer(s2)},
        {"a keyword is plain text, not a pattern", xterm, "axb",
         {{s1, true, {"nomatch"}, {}}, {s2, false, {"a.b"}, {}}}, {}, {}, PasteTarget::toServer(s1)},
        {"keyword beats a local pattern", xterm, "✳ claude on prod",
         {{s1, true, {"prod"}, {}}}, {"^✳"}, {}, PasteTarget::toServer(s1)},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(WindowTargetTest, ScoresCountUserPerceivedCharacters)
{
    // "éé" with combining accents is 4 UTF-16 units but 2 characters; "abc" is 3.
    const QString combining = QStringLiteral("e\u0301e\u0301");
    // A family emoji is 8 UTF-16 units and one character.
    const QString family = QStringLiteral("👨\u200d👩\u200d👧");
    // Two code points in 4 UTF-16 units, but one character. It therefore ties with "x" at 1 and
    // the first listed server wins; counted in units it would beat "x".
    const QString flag = QStringLiteral("🇨🇳");
    // The first two rows turn around if units are counted: the combining keyword would score 4
    // against 3, and the family 8 against 2.
    const Case cases[] = {
        {"combining marks", xterm, "abc " + combining, {{s1, true, {combining}, {}}, {s2, true, {"abc"}, {}}}, {}, {},
         PasteTarget::toServer(s2)},
        {"emoji sequence", xterm, family + " ab", {{s1, true, {family}, {}}, {s2, true, {"ab"}, {}}}, {}, {},
         PasteTarget::toServer(s2)},
        {"flag against one letter: a tie, first listed", xterm, flag + " x", {{s1, true, {"x"}, {}}, {s2, true, {flag}, {}}},
         {}, {}, PasteTarget::toServer(s1)},
        {"emoji with skin tone and a letter beats one letter", xterm, "👍🏽a b",
         {{s1, true, {"b"}, {}}, {s2, true, {"👍🏽a"}, {}}}, {}, {}, PasteTarget::toServer(s2)},
    };
    for (const Case& c : cases)
        check(c);
    // The count is also checked directly, so a wrong count can be told from a wrong choice.
    EXPECT_EQ(WindowTarget::characterCount(combining), 2);
    EXPECT_EQ(WindowTarget::characterCount(family), 1);
    EXPECT_EQ(WindowTarget::characterCount("截图"), 2);
    EXPECT_EQ(WindowTarget::characterCount(""), 0);
}

TEST(WindowTargetTest, LocalPatterns)
{
    // No keyword occurs in the titles, both servers are ready and the rows using this list set no
    // default. A missed pattern therefore ends at s1, the first listed, and a hit at local.
    const QList<TargetServer> two{{s1, true, {"nomatch"}, {}}, {s2, true, {"nomatch"}, {}}};
    // A pattern that is not a valid expression is searched for as plain text: "[" is found in
    // "[root] ~" but not in "root ~". An empty expression would match every title, so it has to be
    // skipped or nothing would reach the servers.
    const Case cases[] = {
        {"anchored pattern hits", xterm, "✳ claude", two, {"^✳"}, {}, PasteTarget::local()},
        {"anchored pattern misses", xterm, "x ✳", two, {"^✳"}, {}, PasteTarget::toServer(s1)},
        {"case-insensitive", xterm, "me@MyLaptop: ~", two, {"mylaptop"}, {}, PasteTarget::local()},
        {"invalid pattern is plain text", xterm, "[root] ~", two, {"["}, {}, PasteTarget::local()},
        {"invalid pattern, no such text", xterm, "root ~", two, {"["}, {}, PasteTarget::toServer(s1)},
        {"invalid pattern, plain text case-insensitive", xterm, "x[ABC y", two, {"[abc"}, {}, PasteTarget::local()},
        {"empty pattern skipped", xterm, "anything", two, {"", "zzz"}, {}, PasteTarget::toServer(s1)},
        {"patterns are not trimmed", xterm, "host", two, {" host"}, {}, PasteTarget::toServer(s1)},
        {"any pattern in the list", xterm, "build box", two, {"zzz", "bu.ld"}, {}, PasteTarget::local()},
        {"found anywhere in the title", xterm, "a-local-b", two, {"local"}, {}, PasteTarget::local()},
        {"a pattern beats every fallback", xterm, "local", {{s1, true, {}, {}}}, {"local"}, s1, PasteTarget::local()},
    };
    for (const Case& c : cases)
        check(c);
}

TEST(WindowTargetTest, Fallbacks)
{
    // With no keyword or pattern hit, the order is the only ready server, then a listed default,
    // then the first listed. The first row sets s3 as default and still gets s2, the only ready
    // one. Neither of the last two choices needs a ready server. An empty list gives noServer even
    // with a default set, yet a pattern hit comes first and stays local.
    const Case cases[] = {
        {"the only ready server", xterm, "t", {{s1, false, {}, {}}, {s2, true, {}, {}}, {s3, false, {}, {}}}, {}, s3,
         PasteTarget::toServer(s2)},
        {"two ready: the default", xterm, "t", {{s1, true, {}, {}}, {s2, false, {}, {}}, {s3, true, {}, {}}}, {}, s2,
         PasteTarget::toServer(s2)},
        {"two ready, no default: the first, though disabled", xterm, "t",
         {{s1, false, {}, {}}, {s2, true, {}, {}}, {s3, true, {}, {}}}, {}, {}, PasteTarget::toServer(s1)},
        {"a default not listed is ignored", xterm, "t", {{s1, false, {}, {}}, {s2, true, {}, {}}, {s3, true, {}, {}}}, {}, unlisted,
         PasteTarget::toServer(s1)},
        {"none ready: the default", xterm, "t", {{s1, false, {}, {}}, {s2, false, {}, {}}}, {}, s2, PasteTarget::toServer(s2)},
        {"none ready, no default: the first", xterm, "t", {{s1, false, {}, {}}, {s2, false, {}, {}}}, {}, {},
         PasteTarget::toServer(s1)},
        {"no servers", xterm, "t", {}, {"zzz"}, s1, PasteTarget::noServer()},
        {"no servers but a pattern hit", xterm, "t", {}, {"t"}, {}, PasteTarget::local()},
    };
    for (const Case& c : cases)
        check(c);
}
