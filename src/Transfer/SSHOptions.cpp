#include "Transfer/SSHOptions.h"

#include "Core/JumpHost.h"

namespace SSHOptions {

QString escapePercent(QString text)
{
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

QString quotedPath(const QString& path)
{
    QString quoted = escapePercent(path);
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

QString shellWord(const QString& word)
{
    QString quoted = word;
    quoted.replace(QLatin1Char('\''), QLatin1String("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

QStringList jumpArguments(const std::optional<QString>& proxyJump)
{
    const JumpHost jump = JumpHost::read(proxyJump);
    if (jump.kind != JumpHost::Kind::valid)
        return {};
    // ssh reads an IPv6 jump host with a port only in brackets.
    return {QStringLiteral("-J"), jump.normalized};
}

QStringList quietJumpArguments(const QString& program, const JumpHost& jump)
{
    if (jump.kind != JumpHost::Kind::valid)
        return {};
    const std::optional<ServerAddress> address = ServerAddress::parse(jump.normalized).address;
    if (!address)
        return {};
    QStringList words{program, QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                      QStringLiteral("LogLevel=ERROR")};
    if (address->user)
        words << QStringLiteral("-l") << *address->user;
    if (address->port)
        words << QStringLiteral("-p") << QString::number(*address->port);
    QStringList command;
    for (const QString& word : words)
        command << escapePercent(shellWord(word));
    // ssh fills in the destination's host and port; brackets keep an IPv6 host whole.
    command << QStringLiteral("-W") << QStringLiteral("'[%h]:%p'") << QStringLiteral("--")
            << escapePercent(shellWord(address->host));
    return {QStringLiteral("-o"), QStringLiteral("ProxyCommand=") + command.join(QLatin1Char(' '))};
}

QStringList unshared(QStringList arguments)
{
    qsizetype at = arguments.indexOf(QStringLiteral("--"));
    if (at < 0)
        at = arguments.size();
    arguments.insert(at, QStringLiteral("ControlPath=none"));
    arguments.insert(at, QStringLiteral("-o"));
    return arguments;
}

} // namespace SSHOptions
