// The user's own ~/.ssh/config as the probe reads it: Host blocks, first value wins, and the
// Host pattern matching, checked against a plain backtracking matcher.
#include "FuzzCheck.h"
#include "GeneratedConfigLines.h"

#include "Core/Blanks.h"
#include "Core/ServerAddress.h"
#include "Servers/SSHConfigLookup.h"
#include "Servers/SSHConfigTargets.h"
#include "Transfer/SSHConfig.h"

namespace {

// ssh's "*" and "?" over lower-cased text, the obvious way (short inputs only).
bool reference(QStringView pattern, QStringView host)
{
    if (pattern.isEmpty())
        return host.isEmpty();
    if (pattern.front() == u'*')
        return reference(pattern.mid(1), host) || (!host.isEmpty() && reference(pattern, host.mid(1)));
    if (host.isEmpty())
        return false;
    return (pattern.front() == u'?' || pattern.front() == host.front()) && reference(pattern.mid(1), host.mid(1));
}

} // namespace

// Input: the configuration text, U+001F, a host, U+001F, a pattern.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    const QStringList parts = whole.split(QChar(0x1f));
    const QString text = parts.value(0);
    const QString host = parts.value(1);
    const QString pattern = parts.value(2);

    const SSHConfigLookup lookup = SSHConfigLookup::fromText(text);
    FUZZ_CHECK(!lookup.blocks.empty(), text);
    for (const QString& name : {host, QStringLiteral("web.example.com"), QStringLiteral("10.0.0.5")}) {
        const SSHConfigLookup::Resolved resolved = lookup.resolve(name);
        // A value never reaches past its line.
        if (resolved.user)
            FUZZ_CHECK(!resolved.user->contains(QLatin1Char('\n')), text);
        if (resolved.hostName)
            FUZZ_CHECK(!resolved.hostName->contains(QLatin1Char('\n')), text);
    }

    // Whatever the user's file gives a host, the program's own configuration gets only its
    // fixed directives: a HostName or Port that does not pass the address rules leaves the
    // block out.
    Server server;
    server.host = host.isEmpty() ? QStringLiteral("devbox") : host;
    server.user = QStringLiteral("u");
    const Server target = SSHConfigTargets::resolved(server, lookup);
    FUZZ_CHECK(target.id == server.id && target.user == server.user, text);
    const QString rendered = SSHConfig::render({target}, QStringLiteral("/d"), QStringLiteral("~/.ssh/known_hosts"),
                                               QStringLiteral("/run/y/p-"))
                                 .text;
    const QString hostLine = QStringLiteral("Host ") + SSHConfig::hostAlias(target);
    if (rendered.split(QLatin1Char('\n')).contains(hostLine))
        FUZZ_CHECK(!ServerAddress::validateHost(target.host) && target.port >= 1 && target.port <= 65535, text);
    FUZZ_CHECK(GeneratedConfigLines::onlyFixedDirectives(rendered, hostLine), text);

    // Kept short: the reference matcher backtracks.
    if (pattern.size() <= 24 && host.size() <= 48 && pattern.count(u'*') <= 6) {
        const bool got = SSHConfigLookup::wildcardMatch(pattern, host);
        FUZZ_CHECK(got == reference(pattern.toLower(), host.toLower()), pattern + QStringLiteral(" vs ") + host);
    }
    for (const QString& word : SSHConfigLookup::splitArgs(text.left(512)))
        FUZZ_CHECK(!word.contains(QLatin1Char('"')), text);
    const auto [key, value] = SSHConfigLookup::splitKeyValue(text.left(512));
    FUZZ_CHECK(key == key.toLower() && Blanks::trim(value) == value, text);
    return 0;
}
