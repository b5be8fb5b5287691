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

QStringList jumpArguments(const std::optional<QString>& proxyJump)
{
    const JumpHost jump = JumpHost::read(proxyJump);
    if (jump.kind != JumpHost::Kind::valid)
        return {};
    // ssh reads an IPv6 jump host with a port only in brackets.
    return {QStringLiteral("-J"), jump.normalized};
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
