// Server addresses as typed or stored, remote directories, and the ssh configuration rendered
// from server records: no field of a record ever adds, ends or splits a line of it.
#include "FuzzCheck.h"

#include "Core/RemoteDirectory.h"
#include "Core/ServerAddress.h"
#include "Storage/Server.h"
#include "Transfer/SSHConfig.h"

#include <QRegularExpression>
#include <QSet>

namespace {

void checkAddress(const QString& input)
{
    const ServerAddress::ParseResult parsed = ServerAddress::parse(input);
    FUZZ_CHECK(parsed.ok() != parsed.error.has_value(), input);
    if (!parsed.ok())
        return;
    const ServerAddress& address = *parsed.address;
    FUZZ_CHECK(!ServerAddress::validateHost(address.host), input);
    FUZZ_CHECK(!address.user || !ServerAddress::validateUser(*address.user), input);
    FUZZ_CHECK(!address.port || (*address.port >= 1 && *address.port <= 65535), input);
    // The normalised form is what gets stored and shown: it must read back the same.
    const ServerAddress::ParseResult again = ServerAddress::parse(address.normalized());
    FUZZ_CHECK(again.ok() && *again.address == address, input + QStringLiteral(" -> ") + address.normalized());
}

void checkRemoteDirectory(const QString& input)
{
    if (RemoteDirectory::isValidAbsolute(input))
        FUZZ_CHECK(RemoteDirectory::isValid(input), input);
    if (!RemoteDirectory::isValid(input))
        return;
    static const QRegularExpression simple(QStringLiteral("^(~/|/)[A-Za-z0-9._-]+(/[A-Za-z0-9._-]+)*$"));
    FUZZ_CHECK(simple.match(input).hasMatch(), input);
    const QStringList parts = input.split(QLatin1Char('/'));
    FUZZ_CHECK(!parts.contains(QStringLiteral(".")) && !parts.contains(QStringLiteral("..")), input);
}

const QSet<QString>& keywords()
{
    static const QSet<QString> set{
        QStringLiteral("HostName"), QStringLiteral("Port"), QStringLiteral("User"), QStringLiteral("ProxyJump"),
        QStringLiteral("IdentityFile"), QStringLiteral("IdentitiesOnly"), QStringLiteral("BatchMode"),
        QStringLiteral("PasswordAuthentication"), QStringLiteral("KbdInteractiveAuthentication"),
        QStringLiteral("StrictHostKeyChecking"), QStringLiteral("UserKnownHostsFile"),
        QStringLiteral("ClearAllForwardings"), QStringLiteral("ForwardAgent"), QStringLiteral("ForwardX11"),
        QStringLiteral("RequestTTY"), QStringLiteral("ControlMaster"), QStringLiteral("ControlPath"),
        QStringLiteral("ControlPersist"), QStringLiteral("ServerAliveInterval"),
        QStringLiteral("ServerAliveCountMax"), QStringLiteral("ConnectTimeout"),
        QStringLiteral("ConnectionAttempts"), QStringLiteral("LogLevel")};
    return set;
}

// The input's fields, split at U+001F: an address, the data directory, the control path
// prefix, then five fields a server (id, host, user, port, jump host). U+0018 alone means
// absent.
std::optional<QString> field(const QStringList& fields, qsizetype index)
{
    if (index >= fields.size() || fields.at(index) == QStringView(u"\x18"))
        return std::nullopt;
    return fields.at(index);
}

void checkConfig(const QStringList& fields)
{
    QList<Server> servers;
    for (qsizetype first = 3; first + 1 < fields.size() && servers.size() < 4; first += 5) {
        Server server;
        server.id = QUuid::fromRfc4122(field(fields, first).value_or(QString()).toUtf8().leftJustified(16, '\0', true));
        server.host = field(fields, first + 1).value_or(QString());
        server.user = field(fields, first + 2);
        bool isNumber = false;
        const int port = field(fields, first + 3).value_or(QString()).toInt(&isNumber);
        server.port = isNumber ? port : 22;
        server.proxyJump = field(fields, first + 4);
        servers.append(server);
    }
    // Paths from the environment, which cannot hold a NUL.
    const QString dataDirectory =
        field(fields, 1).value_or(QStringLiteral("/home/u/.local/share/Yendar")).remove(QChar(0));
    std::optional<QString> controlPrefix = field(fields, 2);
    if (controlPrefix)
        controlPrefix->remove(QChar(0));
    const SSHConfig::Rendered rendered =
        SSHConfig::render(servers, dataDirectory, QStringLiteral("~/.ssh/known_hosts"), controlPrefix);

    FUZZ_CHECK(!rendered.text.contains(QLatin1Char('\r')) && !rendered.text.contains(QChar(0)), rendered.text);
    FUZZ_CHECK(rendered.text.endsWith(QLatin1Char('\n')), rendered.text);
    const QStringList lines = rendered.text.chopped(1).split(QLatin1Char('\n'));
    int blocks = 0;
    for (const Server& server : servers) {
        if (server.user && !server.user->isEmpty())
            ++blocks;
    }
    blocks -= static_cast<int>(rendered.skipped.size());
    FUZZ_CHECK(blocks >= 0, rendered.text);

    // Header, then per block: a blank line, "Host <alias>" and the indented keyword lines, each
    // keyword once, ProxyJump the only optional one.
    static const QRegularExpression hostLine(
        QStringLiteral("^Host yendar-[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$"));
    FUZZ_CHECK(!lines.first().isEmpty() && !lines.first().startsWith(QStringLiteral(" ")), rendered.text);
    int hosts = 0;
    QStringList seen;
    auto endBlock = [&] {
        if (hosts == 0)
            return;
        const qsizetype expected = keywords().size() - (seen.contains(QStringLiteral("ProxyJump")) ? 0 : 1);
        FUZZ_CHECK(seen.size() == expected && QSet<QString>(seen.begin(), seen.end()).size() == seen.size(),
                   rendered.text);
        seen.clear();
    };
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.isEmpty()) {
            endBlock();
            FUZZ_CHECK(i + 1 < lines.size() && hostLine.match(lines.at(i + 1)).hasMatch(), rendered.text);
            FUZZ_CHECK(i + 2 < lines.size() && lines.at(i + 2).startsWith(QStringLiteral("  HostName ")), rendered.text);
            ++hosts;
            ++i;
            continue;
        }
        FUZZ_CHECK(line.startsWith(QStringLiteral("  ")), line);
        const QString keyword = line.mid(2).section(QLatin1Char(' '), 0, 0);
        FUZZ_CHECK(keywords().contains(keyword), line);
        seen.append(keyword);
        if (keyword == QLatin1String("User"))
            FUZZ_CHECK(!ServerAddress::validateUser(line.mid(7)), line);
        if (keyword == QLatin1String("Port")) {
            const int port = line.mid(7).toInt();
            FUZZ_CHECK(port >= 1 && port <= 65535 && QString::number(port) == line.mid(7), line);
        }
    }
    endBlock();
    FUZZ_CHECK(hosts == blocks, rendered.text);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    const QString whole = QString::fromUtf8(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
    checkAddress(whole);
    checkRemoteDirectory(whole);
    const QStringList fields = whole.split(QChar(0x1f));
    if (fields.size() > 1) {
        checkAddress(fields.first());
        checkRemoteDirectory(fields.first());
    }
    checkConfig(fields);
    return 0;
}
