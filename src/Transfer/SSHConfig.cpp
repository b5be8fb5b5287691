#include "Transfer/SSHConfig.h"

#include "Servers/SSHConfigLookup.h"
#include "Servers/ServerAddress.h"
#include "Storage/AtomicFile.h"
#include "Storage/Log.h"
#include "Storage/Paths.h"
#include "Transfer/SSHRunner.h"

#include <QFileInfo>

namespace SSHConfig {
namespace {

const char* const headerLine = "# Yendar 自动生成，别手改（改了也会被覆盖）。每台一段，只给 app 自己的受限钥匙用。";

// ssh expands "%" tokens in HostName, ProxyJump and the three paths.
QString escapePercent(QString text)
{
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// A double-quoted ssh_config argument: "%" doubled, backslash and quote escaped.
QString quotedPath(QString path)
{
    path = escapePercent(path);
    path.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    path.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + path + QLatin1Char('"');
}


// The jump host in its normalised form, nothing when there is none; an error when it fails.
struct Jump {
    std::optional<QString> text;
    std::optional<QString> error;
};

Jump jumpHost(const Server& server)
{
    if (!server.proxyJump)
        return {};
    const QString trimmed = SSHConfigLookup::trimBlanks(*server.proxyJump);
    if (trimmed.isEmpty())
        return {};
    const auto parsed = ServerAddress::parse(trimmed);
    if (!parsed.ok())
        return {std::nullopt, parsed.error->errorDescription()};
    return {parsed.address->normalized(), std::nullopt};
}

// ssh builds a jump host's ProxyCommand as a shell line that carries "-F <config path>"
// unquoted, so that path may hold only characters the shell takes literally.
bool isShellLiteral(const QString& path)
{
    for (const QChar c : path) {
        const char16_t u = c.unicode();
        const bool plain = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9')
            || u == '/' || u == '.' || u == '_' || u == '-' || u == '+' || u == ',' || u == ':' || u == '@';
        if (!plain)
            return false;
    }
    return true;
}

// ssh_config has no way to write a line break inside a value: one would start a directive.
bool hasLineBreak(const QString& text)
{
    return text.contains(QLatin1Char('\n')) || text.contains(QLatin1Char('\r'));
}

bool hasBlock(const Server& server)
{
    return server.user && !server.user->isEmpty();
}

} // namespace

QString hostAlias(const Server& server)
{
    return QStringLiteral("yendar-") + server.id.toString(QUuid::WithoutBraces).toLower();
}

std::optional<QString> problem(const Server& server)
{
    const QString prefix = QStringLiteral("ssh 配置跳过 ") + hostAlias(server);
    if (server.user) {
        if (const auto error = ServerAddress::validateUser(*server.user))
            return prefix + QStringLiteral("：") + error->errorDescription();
    }
    if (const auto error = ServerAddress::validateHost(server.host))
        return prefix + QStringLiteral("：") + error->errorDescription();
    if (server.port < 1 || server.port > 65535)
        return prefix + QStringLiteral("：端口不对：要在 1～65535 之间");
    if (const Jump jump = jumpHost(server); jump.error)
        return prefix + QStringLiteral("（跳板机）：") + *jump.error;
    return std::nullopt;
}

Rendered render(const QList<Server>& servers, const QString& dataDirectory, const QString& userKnownHosts,
                const std::optional<QString>& controlPathPrefix)
{
    Rendered rendered;
    QStringList lines{QString::fromUtf8(headerLine)};
    for (const Server& server : servers) {
        if (!hasBlock(server))
            continue;
        if (const auto reason = problem(server)) {
            rendered.skipped.append(*reason);
            continue;
        }
        if (hasLineBreak(dataDirectory)) {
            rendered.skipped.append(QStringLiteral("ssh 配置跳过 ") + hostAlias(server)
                                    + QStringLiteral("：数据目录路径含换行，ssh 配置里写不了"));
            continue;
        }
        const Jump jump = jumpHost(server);
        if (jump.text && !isShellLiteral(dataDirectory)) {
            rendered.skipped.append(QStringLiteral("ssh 配置跳过 ") + hostAlias(server)
                                    + QStringLiteral("（跳板机）：数据目录路径含特殊字符，不能经跳板机连接"));
            continue;
        }
        lines << QString() << QStringLiteral("Host ") + hostAlias(server)
              << QStringLiteral("  HostName ") + escapePercent(server.host)
              << QStringLiteral("  Port ") + QString::number(server.port)
              << QStringLiteral("  User ") + *server.user;
        if (jump.text)
            lines << QStringLiteral("  ProxyJump ") + escapePercent(*jump.text);
        lines << QStringLiteral("  IdentityFile ") + quotedPath(dataDirectory + QStringLiteral("/id_ed25519"))
              << QStringLiteral("  IdentitiesOnly yes") << QStringLiteral("  BatchMode yes")
              << QStringLiteral("  PasswordAuthentication no") << QStringLiteral("  KbdInteractiveAuthentication no")
              << QStringLiteral("  StrictHostKeyChecking yes")
              << QStringLiteral("  UserKnownHostsFile ") + quotedPath(dataDirectory + QStringLiteral("/known_hosts"))
                    + QLatin1Char(' ') + userKnownHosts
              << QStringLiteral("  ClearAllForwardings yes") << QStringLiteral("  ForwardAgent no")
              << QStringLiteral("  ForwardX11 no") << QStringLiteral("  RequestTTY no")
              << QStringLiteral("  ControlMaster auto");
        if (controlPathPrefix && !hasLineBreak(*controlPathPrefix)) {
            // The prefix is escaped and then "%C" appended, which ssh must expand.
            const QString quoted = quotedPath(*controlPathPrefix);
            lines << QStringLiteral("  ControlPath ") + quoted.chopped(1) + QStringLiteral("%C\"");
        } else {
            lines << QStringLiteral("  ControlPath none");
        }
        lines << QStringLiteral("  ControlPersist 10m") << QStringLiteral("  ServerAliveInterval 30")
              << QStringLiteral("  ServerAliveCountMax 3") << QStringLiteral("  ConnectTimeout 8")
              << QStringLiteral("  ConnectionAttempts 1") << QStringLiteral("  LogLevel ERROR");
    }
    rendered.text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return rendered;
}

std::optional<QString> write(const QList<Server>& servers, const QString& path)
{
    const QString folder = QFileInfo(path).absolutePath();
    Paths::ensure(folder);
    std::optional<QString> prefix;
    if (Paths::controlDirectoryIsSafe())
        prefix = Paths::controlPathPrefix();
    else
        Log::write(QStringLiteral("ssh 控制目录不安全，不共享连接：") + Paths::controlDirectory());
    const Rendered rendered = render(servers, folder, QStringLiteral("~/.ssh/known_hosts"), prefix);
    for (const QString& line : rendered.skipped)
        Log::write(line);
    return AtomicFile::write(path, rendered.text.toUtf8(), 0600);
}

QStringList arguments(const Server& server, const QStringList& command, const QString& configPath)
{
    return QStringList{QStringLiteral("-F"), configPath, QStringLiteral("--"), hostAlias(server)} + command;
}

QStringList closeArguments(const Server& server, const QString& configPath)
{
    return {QStringLiteral("-F"), configPath, QStringLiteral("-O"), QStringLiteral("exit"), QStringLiteral("--"),
            hostAlias(server)};
}

CommandResult closeSharedConnection(const Server& server, const QString& configPath, const SSHRunner& runner)
{
    return runner.run(closeArguments(server, configPath), std::nullopt, 10);
}

} // namespace SSHConfig
