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
