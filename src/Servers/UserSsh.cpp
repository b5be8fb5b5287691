/*
 * Builds the description of the user's ssh client and the arguments for asking it about a host.
 */
#include "Servers/UserSsh.h"

#include "Transfer/SSHConfigQuery.h"

UserSsh UserSsh::of(const QString& program, const QString& configFile)
{
    UserSsh ssh;
    ssh.program = program;
    ssh.configFile = configFile;
    // The program path is captured by value, so dump still works after this function has returned.
    ssh.dump = [program](const QStringList& arguments, const CancelToken& cancel) {
        return SSHConfigQuery::ask(program, arguments, SSHConfigQuery::limitSeconds, cancel);
    };
    return ssh;
}

QStringList UserSsh::arguments(const QString& host, std::optional<int> port, const std::optional<QString>& user)
{
    QStringList words;
    if (port)
        words << QStringLiteral("-p") << QString::number(*port);
    if (user && !user->isEmpty())
        words << QStringLiteral("-l") << *user;
    // After "--" a host that begins with a dash is not read as an option.
    words << QStringLiteral("--") << host;
    return words;
}
