/*
 * Pins down which ssh command lines count as a session of the user, and which processes of a table
 * lead to one. The first tests hand argument vectors straight to the parser; the later ones fill
 * an in-memory table, so the filters on name, user id, parent and configuration path run without
 * real processes. One path stands for the program's own ssh configuration, and a run that names it
 * with -F is left out. Sessions are expected in table order with repeats dropped, so the order of
 * the entries matters.
 */
#include "Presence/ProcessScanner.h"
#include "Presence/SessionDetector.h"
#include "Core/ServerAddress.h"

#include <QHash>

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

const QString ownConfig = QStringLiteral("/home/u/.local/share/Yendar/ssh_config");

SSHSession session(std::optional<QString> user, const QString& host, std::optional<int> port)
{
    return SSHSession{std::move(user), host, port};
}

// Turns a parse result into text, so that a failed comparison prints something readable. The
// quotes keep an empty user (user="") apart from an absent one (user=-).
QString describe(const std::optional<SSHSession>& s)
{
    if (!s)
        return QStringLiteral("none");
    // All three values go into a single arg call, which substitutes them in one pass. With chained
    // calls, a percent sign inside a value, as in the host fe80::1%eth0, could be mistaken for a
    // placeholder.
    return QStringLiteral("user=%1 host=%2 port=%3")
        .arg(s->user ? QLatin1Char('"') + *s->user + QLatin1Char('"') : QStringLiteral("-"), s->host,
             s->port ? QString::number(*s->port) : QStringLiteral("-"));
}

} // namespace

TEST(SessionDetectorTest, ParsesArgumentVectors)
{
    struct Case {
        QStringList arguments;
        std::optional<SSHSession> expected;
    };
    const auto none = std::nullopt;
    // A user or port in the destination beats -l and -p: -p 2200 with U@H:2222 gives 2222. Of
    // several -l the last one wins, so U and then V gives V. A port named nowhere stays empty and
    // does not become 22. Within a group, a letter that takes a value claims the rest of the word,
    // so -vp2222 means -v and port 2222; when nothing is left, as in -vi, the next word is the
    // value.
    const Case cases[] = {
        // Destination, -l and -p, and which wins.
        {{"ssh", "-p", "2222", "U@H"}, session("U", "H", 2222)},
        {{"ssh", "-l", "U", "H"}, session("U", "H", {})},
        {{"ssh", "-l", "V", "U@H"}, session("U", "H", {})},
        {{"ssh", "-p", "2200", "U@H:2222"}, session("U", "H", 2222)},
        {{"ssh", "-l", "U", "-l", "V", "H"}, session("V", "H", {})},
        {{"ssh", "-lU", "-p2222", "H"}, session("U", "H", 2222)},
        // Grouped flags and option values.
        {{"ssh", "-vp2222", "H"}, session({}, "H", 2222)},
        {{"ssh", "-4At", "-vvv", "H"}, session({}, "H", {})},
        {{"ssh", "-p", "abc", "H"}, session({}, "H", {})},
        {{"ssh", "-o", "ServerAliveInterval=30", "-i", "keyfile", "H"}, session({}, "H", {})},
        {{"ssh", "-J", "jump", "-D1080", "U@H"}, session("U", "H", {})},
        {{"ssh", "-vi", "keyfile", "H"}, session({}, "H", {})},
        // Runs that open no session of the user.
        {{"ssh", "-N", "-L", "8080:localhost:80", "H"}, none},
        {{"ssh", "-fN", "H"}, none},
        {{"ssh", "-W", "H:22", "J"}, none},
        {{"ssh", "-O", "exit", "H"}, none},
        {{"ssh", "-G", "H"}, none},
        // Yendar's own configuration file, in both spellings; any other file is a session.
        {{"ssh", "-F", ownConfig, "yendar-abc"}, none},
        {{"ssh", "-F" + ownConfig, "yendar-abc"}, none},
        {{"ssh", "-F", "/home/u/.ssh/other_config", "H"}, session({}, "H", {})},
        // Running out of arguments.
        {{"ssh"}, none},
        {{"ssh", "-v"}, none},
        {{"ssh", "-p"}, none},
        {{"ssh", "--"}, none},
        {{"ssh", "--", "H"}, session({}, "H", {})},
        {{"ssh", "--", "-H"}, none},
        {{}, none},
        // Options behind the destination are not read; a remote command is no option.
        {{"ssh", "H", "-p", "2222"}, session({}, "H", {})},
        {{"ssh", "U@H", "tail", "-f", "log"}, session("U", "H", {})},
        // Only an ssh client counts.
        {{"/usr/bin/ssh", "H"}, session({}, "H", {})},
        {{"sshd", "H"}, none},
        {{"/usr/bin/autossh", "H"}, none},
        // The shared-connection master after it renamed itself.
        {{"ssh: /tmp/yendar-0/0b885c8b-yendar-abc [mux]"}, none},
        {{"ssh: /tmp/yendar-0/0b885c8b-yendar-abc [mux]", "", ""}, none},
        // The destination must read as an address.
        {{"ssh", "-"}, none},
        {{"ssh", ""}, none},
        {{"ssh", "@H"}, none},
        {{"ssh", "U@"}, none},
        {{"ssh", "U@V@H"}, none},
        {{"ssh", "H..example"}, none},
        {{"ssh", "256.1.1.1"}, none},
        {{"ssh", "H:0"}, none},
        {{"ssh", "ssh://U@H:2222"}, session("U", "H", 2222)},
        {{"ssh", "-p", "2200", "ssh://U@H"}, session("U", "H", 2200)},
        {{"ssh", "U@[::1]:2222"}, session("U", "::1", 2222)},
        {{"ssh", "-p", "2222", "fe80::1%eth0"}, session({}, "fe80::1%eth0", 2222)},
        {{"ssh", "Example.COM"}, session({}, "Example.COM", {})},
    };
    // The rows have no names, so the joined arguments tell which one failed.
    for (const Case& c : cases) {
        const std::optional<SSHSession> got = SessionDetector::parse(c.arguments, ownConfig);
        EXPECT_EQ(describe(got), describe(c.expected)) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(SessionDetectorTest, UsersAndPortsTheAddressBoxRefusesAreLeftOut)
{
    struct Case {
        QStringList arguments;
        std::optional<SSHSession> expected;
    };
    // A refused -l or -p value is dropped by itself and the session stays. The last -l decides
    // even when it is refused: ok followed by bad@x leaves no user and does not fall back to ok.
    // The limits are tested from both sides: 64 characters pass for a user and 65 do not, ports 1
    // and 65535 pass while 0 and 65536 do not. With -p 70000 and db1:2200 the destination still
    // supplies 2200.
    const Case cases[] = {
        {{"ssh", "-l", "alice@corp", "db1"}, session({}, "db1", {})},
        {{"ssh", "-lalice@corp", "-p", "2222", "db1"}, session({}, "db1", 2222)},
        {{"ssh", "-l", "-x", "db1"}, session({}, "db1", {})},
        {{"ssh", "-l", "a b", "db1"}, session({}, "db1", {})},
        {{"ssh", "-l", "", "db1"}, session({}, "db1", {})},
        {{"ssh", "-l", QString(65, QLatin1Char('u')), "db1"}, session({}, "db1", {})},
        {{"ssh", "-l", QString(64, QLatin1Char('u')), "db1"}, session(QString(64, QLatin1Char('u')), "db1", {})},
        {{"ssh", "-l", "ok", "-l", "bad@x", "db1"}, session({}, "db1", {})},
        {{"ssh", "-l", "bad@x", "U@db1"}, session("U", "db1", {})},
        {{"ssh", "-p", "70000", "db1"}, session({}, "db1", {})},
        {{"ssh", "-p", "-22", "db1"}, session({}, "db1", {})},
        {{"ssh", "-p", "0", "db1"}, session({}, "db1", {})},
        {{"ssh", "-p", "65536", "db1"}, session({}, "db1", {})},
        {{"ssh", "-p", "65535", "db1"}, session({}, "db1", 65535)},
        {{"ssh", "-p", "1", "db1"}, session({}, "db1", 1)},
        {{"ssh", "-p", "+2222", "db1"}, session({}, "db1", 2222)},
        {{"ssh", "-p", "99999999999", "db1"}, session({}, "db1", {})},
        {{"ssh", "-p", "70000", "db1:2200"}, session({}, "db1", 2200)},
    };
    for (const Case& c : cases) {
        const std::optional<SSHSession> got = SessionDetector::parse(c.arguments, ownConfig);
        EXPECT_EQ(describe(got), describe(c.expected)) << c.arguments.join(QLatin1Char(' ')).toStdString();
        // What is suggested, the add-server box takes back unchanged.
        if (got) {
            const ServerAddress::ParseResult parsed = ServerAddress::parse(got->address());
            // Ends the test on failure, because the next checks dereference parsed.address.
            ASSERT_TRUE(parsed.ok()) << got->address().toStdString();
            EXPECT_EQ(parsed.address->host, got->host);
            EXPECT_EQ(parsed.address->user, got->user);
        }
    }
}

TEST(SessionDetectorTest, AnyConfigFileCountsWithoutOwnPath)
{
    // Without an own path there is nothing to hold -F against, so even this file yields a session.
    // The second check lengthens the path by one letter: a path that merely begins with the own
    // one must not match.
    EXPECT_EQ(describe(SessionDetector::parse({"ssh", "-F", ownConfig, "H"}, std::nullopt)),
              describe(session({}, "H", {})));
    EXPECT_EQ(describe(SessionDetector::parse({"ssh", "-F", ownConfig + "x", "H"}, ownConfig)),
              describe(session({}, "H", {})));
}

TEST(SessionDetectorTest, OptionLettersWithValues)
{
    const QSet<QChar>& letters = SessionDetector::optionsWithArgument();
    // The size and the loop together fix the exact set: 22 different letters, each of them found,
    // leave no room for another. These letters matter because the word after such an option is its
    // value: in -i keyfile H the destination is H, not keyfile.
    EXPECT_EQ(letters.size(), 22);
    for (QChar c : QStringLiteral("bcDEeFIiJLlmOopPQRSWwB"))
        EXPECT_TRUE(letters.contains(c)) << c.toLatin1();
    EXPECT_FALSE(letters.contains(QLatin1Char('v')));
    // The same address from both calls shows that one set is shared and not built anew each time.
    EXPECT_EQ(&letters, &SessionDetector::optionsWithArgument());
}

namespace {

// A process table of plain values for the detector's logic.
class FakeProcessTable final : public ProcessTable {
public:
    struct Entry {
        Process process;
        // Empty stands for a process whose command line could not be read, for example because it
        // had already ended.
        std::optional<QStringList> arguments;
    };
    // Lookups by pid return the first match, so each pid should appear once.
    QList<Entry> entries;

    // Filters by name alone and keeps the table's order. Entries of other users come back too, so
    // the user id has to be checked by the caller.
    QList<Process> processes(const QString& name) const override
    {
        QList<Process> result;
        for (const Entry& e : entries) {
            if (e.process.name == name)
                result.append(e.process);
        }
        return result;
    }
    // An unknown pid and an entry without arguments both give an empty result, so a caller cannot
    // tell them apart.
    std::optional<QStringList> arguments(qint32 pid) const override
    {
        for (const Entry& e : entries) {
            if (e.process.pid == pid)
                return e.arguments;
        }
        return std::nullopt;
    }
    // Answers for a process of any name, since the way up from an ssh client leads through shells
    // and terminals. A pid without an entry has no parent here, which ends a chain: 7, 6, 5 and
    // then 1, which is not listed.
    std::optional<qint32> parent(qint32 pid) const override
    {
        for (const Entry& e : entries) {
            if (e.process.pid == pid)
                return e.process.ppid;
        }
        return std::nullopt;
    }
};

} // namespace

TEST(SessionDetectorTest, ActiveSessionsFromTheTable)
{
    // activeSessions is given no user id, so entries meant to count must carry the id this test
    // runs under.
    const quint32 me = ::getuid();
    const qint32 yendar = 500;
    FakeProcessTable table;
    table.entries = {
        {{10, 1, me, "bash"}, QStringList{"ssh", "bash-is-not-ssh"}},
        {{11, 2, me, "ssh"}, QStringList{"ssh", "-p", "2222", "U@B"}},
        {{12, 2, me + 1, "ssh"}, QStringList{"ssh", "other@C"}},          // another user
        {{13, yendar, me, "ssh"}, QStringList{"/usr/bin/ssh", "D"}},      // Yendar's own child
        {{14, 1, me, "ssh"}, QStringList{"ssh", "-F", ownConfig, "E"}}, // Yendar's master
        {{15, 3, me, "ssh"}, std::nullopt},                               // gone before its arguments
        {{16, 3, me, "ssh"}, QStringList{"ssh", "A"}},
        {{17, 4, me, "ssh"}, QStringList{"ssh", "-p2222", "U@B"}},        // same session as 11
        {{18, 4, me, "ssh"}, QStringList{"ssh", "-N", "F"}},
        {{19, 4, me, "ssh"}, QStringList{"ssh", "-p", "2200", "U@B"}},
    };
    // Entries 11, 16 and 19 remain. 17 writes its port as -p2222 but is the same session as 11,
    // while 19 differs by port 2200 and stays. 10 drops out by its process name, although its
    // arguments begin with ssh, and 18 because -N opens no session.
    const QList<SSHSession> sessions = SessionDetector::activeSessions(yendar, ownConfig, table);
    const QList<SSHSession> expected{session("U", "B", 2222), session({}, "A", {}), session("U", "B", 2200)};
    EXPECT_EQ(sessions, expected);

    const QList<ProcessScanner::Info> mine = ProcessScanner::processes("ssh", me, table);
    // The scanner looks at name and user only, so 13, 14, 15 and 18 are still listed here: ten
    // entries less bash and the other user's ssh make eight.
    ASSERT_EQ(mine.size(), 8);
    EXPECT_EQ(mine.first().pid, 11);
    EXPECT_EQ(mine.first().ppid, 2);
    EXPECT_EQ(mine.first().uid, me);
    EXPECT_TRUE(ProcessScanner::processes("ssh", me + 7, table).isEmpty());
    EXPECT_TRUE(SessionDetector::activeSessions(yendar, ownConfig, FakeProcessTable{}).isEmpty());
}

// A terminal (pid 5) with a shell and a tmux server among other processes: only this user's
// ssh clients below the terminal count, at any depth, and a loop in a table read while
// processes end does not hang the walk.
TEST(SessionDetectorTest, SessionsUnderATerminalFollowTheParents)
{
    const quint32 me = ::getuid();
    FakeProcessTable table;
    table.entries = {
        {{5, 1, me, "foot"}, std::nullopt},
        {{6, 5, me, "bash"}, std::nullopt},
        {{7, 6, me, "ssh"}, QStringList{"ssh", "ops@prod"}},            // the terminal's own
        {{8, 6, me, "bash"}, std::nullopt},
        {{9, 8, me, "ssh"}, QStringList{"ssh", "-p", "2222", "U@B"}},   // two levels further down
        {{10, 6, me + 1, "ssh"}, QStringList{"ssh", "other@C"}},        // another user's
        {{11, 6, me, "ssh"}, QStringList{"ssh", "-F", ownConfig, "D"}}, // Yendar's own configuration
        {{12, 6, me, "ssh"}, QStringList{"ssh", "ops@prod"}},           // the same session again
        {{20, 1, me, "foot"}, std::nullopt},
        {{21, 20, me, "ssh"}, QStringList{"ssh", "dev@staging"}},       // another terminal's
        {{30, 31, me, "bash"}, std::nullopt},
        {{31, 30, me, "bash"}, std::nullopt},
        {{32, 31, me, "ssh"}, QStringList{"ssh", "loop@E"}},            // parents in a loop
    };
    struct Case {
        qint32 terminal;
        QList<SSHSession> expected;
    };
    // Under 5, entries 7 and 12 are the same session and count once, and 9 is reached through 8
    // and 6. Starting from 8 leaves only 9, because 7 hangs on its parent 6.
    const Case cases[] = {
        {5, {session("ops", "prod", {}), session("U", "B", 2222)}},
        {8, {session("U", "B", 2222)}},
        {20, {session("dev", "staging", {})}},
        {7, {}},   // an ssh process has none under it
        {99, {}},  // gone
        {1, {}},   // init is no terminal: everything runs under it
        {0, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SessionDetector::sessionsUnder(c.terminal, ownConfig, table), c.expected) << c.terminal;
    // Parents followed up from 32 go 31, 30, 31 and so on, never reaching 77 or a pid without an
    // entry. A walk that did not notice the repeat would hang here instead of failing a check.
    EXPECT_TRUE(SessionDetector::sessionsUnder(77, ownConfig, table).isEmpty()) << "the loop ends";
}
