// What the program's own ssh configuration names for a server whose host the user's ssh
// configuration maps elsewhere, and that nothing from that file gets past the address rules.
#include "Servers/SSHConfigTargets.h"

#include "Transfer/SSHConfig.h"

#include <gtest/gtest.h>

namespace {

const char* const userConfig = R"(Host devbox
  HostName 127.0.0.1
  Port 2301
Host lan-*
  HostName %h.example.lan
Host pct
  HostName a%%b
Host token
  HostName %r.example
Host evil
  HostName -oProxyCommand=touch
Host far
  Port 70000
Host hop
  HostName
Host *
  User deploy
)";

} // namespace

TEST(SSHConfigTargetsTest, HostAndPortAreWhatTheUsersSshWouldReach)
{
    struct Case {
        const char* host;
        int port;
        const char* expectedHost;
        int expectedPort;
        bool hasBlock;
    };
    const Case cases[] = {
        {"devbox", 22, "127.0.0.1", 2301, true},
        {"DevBox", 22, "127.0.0.1", 2301, true},    // Host patterns ignore letter case
        {"devbox", 2400, "127.0.0.1", 2400, true},  // a typed port wins, as -p does
        {"203.0.113.7", 22, "203.0.113.7", 22, true},
        {"lan-7", 22, "lan-7.example.lan", 22, true},
        {"pct", 22, "a%b", 22, false},              // "%%" is one "%", which no host holds
        {"token", 22, "%r.example", 22, false},     // other tokens are not expanded
        {"evil", 22, "-oProxyCommand=touch", 22, false},
        {"far", 22, "far", 0, false},
        {"hop", 22, "hop", 22, true},               // an empty HostName line gives nothing
    };
    const SSHConfigLookup lookup = SSHConfigLookup::fromText(QString::fromUtf8(userConfig));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        Server server;
        server.host = QString::fromUtf8(c.host);
        server.name = server.host;
        server.port = c.port;
        server.user = QStringLiteral("u");
        const Server target = SSHConfigTargets::resolved(server, lookup);
        EXPECT_EQ(target.host, QString::fromUtf8(c.expectedHost));
        EXPECT_EQ(target.port, c.expectedPort);
        // Only the connection changes: the login name found by the probe, the name and the rest stay.
        Server back = target;
        back.host = server.host;
        back.port = server.port;
        EXPECT_EQ(back, server);
        const SSHConfig::Rendered rendered =
            SSHConfig::render({target}, QStringLiteral("/d"), QStringLiteral("~/.ssh/known_hosts"), std::nullopt);
        EXPECT_EQ(rendered.text.contains(QStringLiteral("Host ") + SSHConfig::hostAlias(server)), c.hasBlock)
            << rendered.text.toStdString();
        EXPECT_EQ(rendered.skipped.size(), c.hasBlock ? 0 : 1);
    }
}

namespace {

Server record(const char* host, int port, const char* proxyJump = nullptr)
{
    Server server;
    server.host = QString::fromUtf8(host);
    server.name = server.host;
    server.port = port;
    server.user = QStringLiteral("u");
    if (proxyJump)
        server.proxyJump = QString::fromUtf8(proxyJump);
    return server;
}

QList<JumpHost> jumps(std::initializer_list<const char*> hops)
{
    QList<JumpHost> list;
    for (const char* hop : hops)
        list.append(JumpHost::read(QString::fromUtf8(hop)));
    return list;
}

} // namespace

// `ssh -G` has read the user's files as ssh does (Include, Match): the block takes its HostName,
// its Port and its jump hosts, each by the address rules, and nothing else of it.
TEST(SSHConfigTargetsTest, TheBlockIsWhatSshItselfPrintsForTheHost)
{
    struct Case {
        const char* name;
        Server server;
        const char* dump;
        const char* host;
        int port;
        QList<JumpHost> userJumps;
        bool hasBlock;
    };
    const QString ssh = QStringLiteral("/usr/bin/ssh");
    const Case cases[] = {
        {"an alias", record("devbox", 22), "user u\nhostname 127.0.0.1\nport 2301\nidentityfile ~/.ssh/id_work\n",
         "127.0.0.1", 2301, {}, true},
        {"a typed port, as ssh printed it", record("devbox", 2400), "hostname 127.0.0.1\nport 2400\n", "127.0.0.1", 2400,
         {}, true},
        {"a plain host", record("203.0.113.7", 22), "hostname 203.0.113.7\nport 22\n", "203.0.113.7", 22, {}, true},
        {"behind a jump host", record("inner", 22), "hostname 10.0.0.5\nport 22\nproxyjump bastion\n", "10.0.0.5", 22,
         jumps({"bastion"}), true},
        {"behind a chain", record("inner", 22), "hostname 10.0.0.5\nport 22\nproxyjump ops@gw:2222,bastion\n", "10.0.0.5",
         22, jumps({"ops@gw:2222", "bastion"}), true},
        {"a stored jump host goes first", record("inner", 22, "me@jump"),
         "hostname 10.0.0.5\nport 22\nproxyjump bastion\n", "10.0.0.5", 22, {}, true},
        {"ProxyJump none", record("inner", 22), "hostname 10.0.0.5\nproxyjump none\n", "10.0.0.5", 22, {}, true},
        {"a ProxyCommand is not carried", record("inner", 22), "hostname 10.0.0.5\nproxycommand nc %h %p\n", "10.0.0.5",
         22, {}, true},
        {"a HostName no host has", record("evil", 22), "hostname -oProxyCommand=touch\nport 22\n",
         "-oProxyCommand=touch", 22, {}, false},
        {"a HostName with a blank", record("spaced", 22), "hostname a b\nport 22\n", "a b", 22, {}, false},
        {"a port out of range", record("far", 22), "hostname far\nport 70000\n", "far", 0, {}, false},
        {"a port that is no number", record("far", 22), "hostname far\nport x\n", "far", 0, {}, false},
        {"a jump host with a token", record("inner", 22), "hostname 10.0.0.5\nproxyjump %r@gw\n", "10.0.0.5", 22,
         jumps({"%r@gw"}), false},
        {"an empty hop", record("inner", 22), "hostname 10.0.0.5\nproxyjump gw,,bastion\n", "10.0.0.5", 22,
         jumps({"gw", "", "bastion"}), false},
        {"a jump host that is an option", record("inner", 22), "hostname 10.0.0.5\nproxyjump -oProxyCommand=x\n",
         "10.0.0.5", 22, jumps({"-oProxyCommand=x"}), false},
        {"nothing printed", record("devbox", 22), "", "devbox", 22, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SSHConfig::Block block = SSHConfigTargets::fromDump(c.server, SSHConfigDump::read(QString::fromUtf8(c.dump)), ssh);
        EXPECT_EQ(block.server.host, QString::fromUtf8(c.host));
        EXPECT_EQ(block.server.port, c.port);
        EXPECT_EQ(block.userJumps, c.userJumps);
        EXPECT_EQ(block.userSsh, c.userJumps.isEmpty() ? QString() : ssh);
        // The login name, the stored jump host and the rest are the record's.
        Server back = block.server;
        back.host = c.server.host;
        back.port = c.server.port;
        EXPECT_EQ(back, c.server);
        const SSHConfig::Rendered rendered =
            SSHConfig::renderBlocks({block}, QStringLiteral("/d"), QStringLiteral("~/.ssh/known_hosts"), std::nullopt);
        EXPECT_EQ(rendered.text.contains(QStringLiteral("Host ") + SSHConfig::hostAlias(c.server)), c.hasBlock)
            << rendered.text.toStdString();
        EXPECT_EQ(rendered.skipped.size(), c.hasBlock ? 0 : 1);
    }
}

// Each record with a login name is asked for with what a connect to it would give ssh; a record
// ssh gives no answer for is read by the file's Host blocks.
TEST(SSHConfigTargetsTest, TheUsersSshIsAskedForEveryRecordWithALoginName)
{
    QList<QStringList> asked;
    UserSsh ssh;
    ssh.program = QStringLiteral("/opt/ssh");
    ssh.configFile = QStringLiteral("/nonexistent/config");
    ssh.dump = [&](const QStringList& arguments, const CancelToken&) -> std::optional<SSHConfigDump> {
        asked.append(arguments);
        if (arguments.last() == QStringLiteral("silent"))
            return std::nullopt;
        return SSHConfigDump::read(QStringLiteral("hostname 10.1.1.1\nport 2022\nproxyjump gw\n"));
    };
    const Server devbox = record("devbox", 22);
    Server nameless = record("nameless", 22);
    nameless.user.reset();
    Server ipv6 = record("2001:db8::1", 2200);
    ipv6.user = QStringLiteral("root");
    const Server silent = record("silent", 22);
    const QList<SSHConfig::Block> found = SSHConfigTargets::blocks({devbox, nameless, ipv6, silent}, ssh, CancelToken());
    EXPECT_EQ(asked, (QList<QStringList>{{"-l", "u", "--", "devbox"}, {"-p", "2200", "-l", "root", "--", "2001:db8::1"},
                                         {"-l", "u", "--", "silent"}}));
    ASSERT_EQ(found.size(), 4);
    Server reached = devbox;
    reached.host = QStringLiteral("10.1.1.1");
    reached.port = 2022;
    EXPECT_EQ(found[0], (SSHConfig::Block{reached, jumps({"gw"}), QStringLiteral("/opt/ssh")}));
    EXPECT_EQ(found[1], (SSHConfig::Block{nameless, {}, {}}));
    EXPECT_EQ(found[3], (SSHConfig::Block{silent, {}, {}}));
}
