// What `ssh -G` prints for a host of the user's configuration, read into the block of the
// program's own configuration: whatever it says, the block holds only the fixed directives, a
// HostName and Port that pass the address rules, and a ProxyCommand whose every word is quoted.
#include "FuzzCheck.h"
#include "GeneratedConfigLines.h"

#include "Core/ServerAddress.h"
#include "Servers/SSHConfigTargets.h"
#include "Transfer/PasswordLogin.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHConfigDump.h"

// Input: the printed configuration.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const SSHConfigDump dump = SSHConfigDump::read(text);
    for (const auto& [keyword, value] : dump.entries()) {
        // One line, one entry.
        FUZZ_CHECK(!keyword.isEmpty() && keyword == keyword.toLower() && !keyword.contains(u' '), text);
        FUZZ_CHECK(!keyword.contains(u'\n') && !value.contains(u'\n'), text);
    }
    for (const QString& name : PasswordLogin::promptHostNames(dump))
        FUZZ_CHECK(!name.isEmpty() && !name.contains(u' ') && !name.contains(u'\n'), text);

    Server server;
    server.host = QStringLiteral("devbox");
    server.user = QStringLiteral("u");
    const SSHConfig::Block block = SSHConfigTargets::fromDump(server, dump, QStringLiteral("/usr/bin/ssh"));
    FUZZ_CHECK(block.server.id == server.id && block.server.user == server.user, text);
    const SSHConfig::Rendered rendered =
        SSHConfig::renderBlocks({block}, QStringLiteral("/d"), QStringLiteral("~/.ssh/known_hosts"), QStringLiteral("/run/y/p-"));
    const QString hostLine = QStringLiteral("Host ") + SSHConfig::hostAlias(server);
    const QStringList lines = rendered.text.split(QLatin1Char('\n'));
    if (lines.contains(hostLine))
        FUZZ_CHECK(!ServerAddress::validateHost(block.server.host) && block.server.port >= 1 && block.server.port <= 65535,
                   text);
    FUZZ_CHECK(GeneratedConfigLines::onlyFixedDirectives(rendered.text, hostLine, {QStringLiteral("ProxyCommand")}), text);
    for (const QString& line : lines) {
        if (!line.startsWith(QStringLiteral("  ProxyCommand ")))
            continue;
        // Every word of ours is in single quotes but the fixed "-W" and "--"; the jump hosts
        // passed the address rules, so none holds a quote of its own.
        for (const QString& word : line.mid(15).split(u' ')) {
            FUZZ_CHECK(word == QStringLiteral("-W") || word == QStringLiteral("--")
                           || (word.size() >= 2 && word.startsWith(u'\'') && word.endsWith(u'\'') && word.count(u'\'') == 2),
                       text);
        }
    }
    return 0;
}
