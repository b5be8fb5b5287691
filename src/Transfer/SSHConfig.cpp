#include "Transfer/SSHConfig.h"

#include "Core/JumpHost.h"
#include "Core/ServerAddress.h"
#include "Storage/AtomicFile.h"
#include "Storage/Log.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Transfer/SSHOptions.h"
#include "Transfer/ChildProcess.h"

#include <QFileInfo>
#include <QTemporaryFile>

namespace SSHConfig {
namespace {

const char* const headerLine = "# Yendar 自动生成，别手改（改了也会被覆盖）。每台一段，只给 app 自己的受限钥匙用。";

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

// A stored jump host wins over the user's, as "-J" does over the user's configuration.
bool reachesUserJumps(const Block& block)
{
    return !block.userJumps.isEmpty() && JumpHost::read(block.server.proxyJump).kind == JumpHost::Kind::none;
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
    if (const JumpHost jump = JumpHost::read(server.proxyJump); jump.error)
        return prefix + QStringLiteral("（跳板机）：") + jump.error->errorDescription();
    return std::nullopt;
}

std::optional<QString> problem(const Block& block)
{
    if (const auto reason = problem(block.server))
        return reason;
    if (!reachesUserJumps(block))
        return std::nullopt;
    const QString prefix = QStringLiteral("ssh 配置跳过 ") + hostAlias(block.server) + QStringLiteral("（用户 ssh 配置里的跳板机）：");
    for (const JumpHost& jump : block.userJumps) {
        if (jump.kind == JumpHost::Kind::invalid)
            return prefix + jump.error->errorDescription();
        if (jump.kind != JumpHost::Kind::valid)
            return prefix + QStringLiteral("跳板机列表里有空项");
    }
    if (hasLineBreak(block.userSsh) || !SSHOptions::quietJumpCommand(block.userSsh, block.userJumps))
        return prefix + QStringLiteral("没法经它连接");
    return std::nullopt;
}

QList<Block> blocksOf(const QList<Server>& servers)
{
    QList<Block> blocks;
    blocks.reserve(servers.size());
    for (const Server& server : servers)
        blocks.append(Block{server, {}, {}});
    return blocks;
}

Rendered render(const QList<Server>& servers, const QString& dataDirectory, const QString& userKnownHosts,
                const std::optional<QString>& controlPathPrefix)
{
    return renderBlocks(blocksOf(servers), dataDirectory, userKnownHosts, controlPathPrefix);
}

Rendered renderBlocks(const QList<Block>& blocks, const QString& dataDirectory, const QString& userKnownHosts,
                      const std::optional<QString>& controlPathPrefix)
{
    Rendered rendered;
    QStringList lines{QString::fromUtf8(headerLine)};
    for (const Block& block : blocks) {
        const Server& server = block.server;
        if (!hasBlock(server))
            continue;
        if (const auto reason = problem(block)) {
            rendered.skipped.append(*reason);
            continue;
        }
        if (hasLineBreak(dataDirectory)) {
            rendered.skipped.append(QStringLiteral("ssh 配置跳过 ") + hostAlias(server)
                                    + QStringLiteral("：数据目录路径含换行，ssh 配置里写不了"));
            continue;
        }
        const JumpHost jump = JumpHost::read(server.proxyJump);
        const bool hasJump = jump.kind == JumpHost::Kind::valid;
        if (hasJump && !isShellLiteral(dataDirectory)) {
            rendered.skipped.append(QStringLiteral("ssh 配置跳过 ") + hostAlias(server)
                                    + QStringLiteral("（跳板机）：数据目录路径含特殊字符，不能经跳板机连接"));
            continue;
        }
        lines << QString() << QStringLiteral("Host ") + hostAlias(server)
              << QStringLiteral("  HostName ") + SSHOptions::escapePercent(server.host)
              << QStringLiteral("  Port ") + QString::number(server.port)
              << QStringLiteral("  User ") + *server.user;
        if (hasJump)
            lines << QStringLiteral("  ProxyJump ") + SSHOptions::escapePercent(jump.normalized);
        else if (reachesUserJumps(block))
            lines << QStringLiteral("  ProxyCommand ") + *SSHOptions::quietJumpCommand(block.userSsh, block.userJumps);
        lines << QStringLiteral("  IdentityFile ") + SSHOptions::quotedPath(DataLayout(dataDirectory).programKey())
              << QStringLiteral("  IdentitiesOnly yes") << QStringLiteral("  BatchMode yes")
              << QStringLiteral("  PasswordAuthentication no") << QStringLiteral("  KbdInteractiveAuthentication no")
              << QStringLiteral("  StrictHostKeyChecking yes")
              << QStringLiteral("  UserKnownHostsFile ") + SSHOptions::quotedPath(DataLayout(dataDirectory).knownHosts())
                    + QLatin1Char(' ') + userKnownHosts
              << QStringLiteral("  ClearAllForwardings yes") << QStringLiteral("  ForwardAgent no")
              << QStringLiteral("  ForwardX11 no") << QStringLiteral("  RequestTTY no")
              << QStringLiteral("  ControlMaster auto");
        if (controlPathPrefix && !hasLineBreak(*controlPathPrefix)) {
            // The prefix is escaped and then "%C" appended, which ssh must expand.
            const QString quoted = SSHOptions::quotedPath(*controlPathPrefix);
            lines << QStringLiteral("  ControlPath ") + quoted.chopped(1) + QStringLiteral("%C\"");
        } else {
            lines << QStringLiteral("  ControlPath none");
        }
        // The shared connection outlives its last use by ten minutes: a burst of screenshots
        // pays for one handshake, and an idle program holds no connection for long. A dead
        // connection is noticed after three unanswered 30 s keep-alives instead of holding up
        // a put until its own time-out; an unreachable server fails within 8 s.
        lines << QStringLiteral("  ControlPersist 10m") << QStringLiteral("  ServerAliveInterval 30")
              << QStringLiteral("  ServerAliveCountMax 3") << QStringLiteral("  ConnectTimeout 8")
              << QStringLiteral("  ConnectionAttempts 1") << QStringLiteral("  LogLevel ERROR");
    }
    rendered.text = lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    return rendered;
}

std::optional<QString> write(const QList<Server>& servers, const DataLayout& layout)
{
    return writeBlocks(blocksOf(servers), layout);
}

std::optional<QString> writeBlocks(const QList<Block>& blocks, const DataLayout& layout)
{
    Paths::ensure(layout.directory());
    const std::optional<QString> prefix = Paths::controlPathPrefix(layout);
    if (!prefix)
        Log::write(QStringLiteral("ssh 控制目录不安全，不共享连接：") + layout.controlDirectory());
    const Rendered rendered = renderBlocks(blocks, layout.directory(), QStringLiteral("~/.ssh/known_hosts"), prefix);
    for (const QString& line : rendered.skipped)
        Log::write(line);
    return AtomicFile::write(layout.sshConfig(), rendered.text.toUtf8(), 0600);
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

CommandResult closeSharedConnection(const Server& server, const QString& configPath, const ChildProcess& runner)
{
    // Only the local master socket is asked: it answers at once or not at all.
    return runner.run(closeArguments(server, configPath), std::nullopt, 10);
}

std::optional<CommandResult> closeSharedConnectionOf(const Server& record, const DataLayout& layout,
                                                     const ChildProcess& runner)
{
    return closeSharedConnectionOf(Block{record, {}, {}}, layout, runner);
}

std::optional<CommandResult> closeSharedConnectionOf(const Block& block, const DataLayout& layout,
                                                     const ChildProcess& runner)
{
    const Server& record = block.server;
    if (!hasBlock(record))
        return std::nullopt;
    const std::optional<QString> prefix = Paths::controlPathPrefix(layout);
    if (!prefix)
        return std::nullopt;
    // The same block that write() gave the record: ssh finds the same socket from it.
    const Rendered rendered = renderBlocks({block}, layout.directory(), QStringLiteral("~/.ssh/known_hosts"), prefix);
    if (!rendered.skipped.isEmpty())
        return std::nullopt;
    QTemporaryFile file(layout.sshConfig() + QStringLiteral(".close-XXXXXX")); // 0600
    const QByteArray text = rendered.text.toUtf8();
    if (!file.open() || file.write(text) != text.size() || !file.flush()) {
        CommandResult failed;
        failed.stdErr = file.errorString();
        return failed;
    }
    return closeSharedConnection(record, file.fileName(), runner);
}

} // namespace SSHConfig
