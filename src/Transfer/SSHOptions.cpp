/*
 * Builds the argument lists and quoted strings handed to ssh. Text passes through up to two layers
 * of escaping: shellWord() for the shell that runs a ProxyCommand, and escapePercent() for ssh's
 * own token expansion before that. quietJumpArguments() wraps quietJumpCommand() for a single
 * host, while unshared() and ownMaster() insert options into a finished argument list. The
 * functions keep no state.
 */
#include "Transfer/SSHOptions.h"

#include "Core/JumpHost.h"

namespace SSHOptions {

QString escapePercent(QString text)
{
    return text.replace(QLatin1Char('%'), QLatin1String("%%"));
}

// The backslashes are doubled before the quotes are escaped; the other way round, the backslash
// put before a quote would be doubled too and the quote would end the string. For example a"b
// becomes "a\"b", and 5% becomes "5%%".
QString quotedPath(const QString& path)
{
    QString quoted = escapePercent(path);
    quoted.replace(QLatin1Char('\\'), QLatin1String("\\\\"));
    quoted.replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// Nothing is special inside single quotes, so a quote has to close the string, add an escaped
// quote and open it again: it's becomes 'it'\''s'. An empty word becomes '', which still counts as
// one argument.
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
    const std::optional<QString> command = quietJumpCommand(program, {jump});
    if (!command)
        return {};
    return {QStringLiteral("-o"), QStringLiteral("ProxyCommand=") + *command};
}

std::optional<QString> quietJumpCommand(const QString& program, const QList<JumpHost>& chain)
{
    if (chain.isEmpty())
        return std::nullopt;
    QStringList before;
    for (const JumpHost& jump : chain) {
        if (jump.kind != JumpHost::Kind::valid)
            return std::nullopt;
        before << jump.normalized;
    }
    // The last host is the one this command connects to; takeLast() removes it, so before then
    // holds just the hosts to pass through.
    const std::optional<ServerAddress> address = ServerAddress::parse(before.takeLast()).address;
    if (!address)
        return std::nullopt;
    QStringList words{program, QStringLiteral("-o"), QStringLiteral("BatchMode=yes"), QStringLiteral("-o"),
                      QStringLiteral("LogLevel=ERROR")};
    if (!before.isEmpty())
        words << QStringLiteral("-J") << before.join(u',');
    if (address->user)
        words << QStringLiteral("-l") << *address->user;
    if (address->port)
        words << QStringLiteral("-p") << QString::number(*address->port);
    QStringList command;
    // ssh expands "%" tokens before the shell sees the command, so literal words need theirs
    // doubled. The -W value below skips this because its %h and %p are meant to be expanded.
    for (const QString& word : words)
        command << escapePercent(shellWord(word));
    // ssh fills in the destination's host and port; brackets keep an IPv6 host whole.
    command << QStringLiteral("-W") << QStringLiteral("'[%h]:%p'") << QStringLiteral("--")
            << escapePercent(shellWord(address->host));
    return command.join(QLatin1Char(' '));
}

namespace {

// Options after "--" would be the remote command.
QStringList withOptions(QStringList arguments, const QStringList& options)
{
    qsizetype at = arguments.indexOf(QStringLiteral("--"));
    if (at < 0)
        at = arguments.size();
    // Inserting at a fixed index pushes earlier insertions to the right, so going backwards, value
    // before "-o", keeps the options in their given order: "-p 22 -- host" becomes "-p 22 -o
    // ControlPath=none -- host".
    for (qsizetype i = options.size(); i-- > 0;) {
        arguments.insert(at, options.at(i));
        arguments.insert(at, QStringLiteral("-o"));
    }
    return arguments;
}

} // namespace

QStringList unshared(QStringList arguments)
{
    return withOptions(std::move(arguments), {QStringLiteral("ControlPath=none")});
}

QStringList ownMaster(QStringList arguments)
{
    return withOptions(std::move(arguments), {QStringLiteral("ControlMaster=yes"), QStringLiteral("ControlPersist=no")});
}

} // namespace SSHOptions
