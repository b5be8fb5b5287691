/*
 * Checks how a session is written as user@host:port text and when two sessions are equal and hash
 * alike. Both tests build their values through one helper, so an absent user or port can be given
 * as {}.
 */
#include "Presence/SSHSession.h"

#include <QSet>

#include "fixtures/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

SSHSession session(std::optional<QString> user, const QString& host, std::optional<int> port)
{
    return SSHSession{std::move(user), host, port};
}

} // namespace

TEST(SSHSessionTest, Address)
{
    struct Case {
        SSHSession session;
        QString address;
    };
    const Case cases[] = {
        {session("U", "H", 2222), "U@H:2222"},
        {session("U", "H", 22), "U@H"},
        {session("U", "H", {}), "U@H"},
        {session({}, "H", 2200), "H:2200"},
        {session("", "H", 2200), "H:2200"},
        // An IPv6 host keeps its port apart only in brackets.
        {session("U", "::1", 2222), "U@[::1]:2222"},
        {session({}, "fe80::1%eth0", 22), "fe80::1%eth0"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.session.address(), c.address);
}

TEST(SSHSessionTest, EqualityCoversEveryField)
{
    const SSHSession base = session("U", "H", 2222);
    EXPECT_EQ(base, session("U", "H", 2222));
    EXPECT_EQ(qHash(base), qHash(session("U", "H", 2222)));
    EXPECT_NE(base, session({}, "H", 2222));
    // An absent user and an empty one give the same address text, yet they count as different
    // sessions.
    EXPECT_NE(session({}, "H", 2222), session("", "H", 2222));
    EXPECT_NE(base, session("U", "h", 2222));
    EXPECT_NE(base, session("U", "H", {}));
    EXPECT_NE(session("U", "H", {}), session("U", "H", 22));
    // The second element repeats the first, so three values leave two.
    QSet<SSHSession> set{base, session("U", "H", 2222), session("U", "H", {})};
    EXPECT_EQ(set.size(), 2);
}
