#include "Presence/SessionDetector.h"

#include "Presence/ProcessScanner.h"
#include "Core/ServerAddress.h"

#include <unistd.h>

namespace SessionDetector {
namespace {

// "-p" takes a decimal integer with an optional sign; anything else, or a number outside
// 1-65535, means no port, so a suggestion never carries a port the add-server box refuses.
std::optional<int> decimalPort(const QString& value)
{
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    if (!ok || value.isEmpty() || value.front().isSpace() || value.back().isSpace())
        return std::nullopt;
    if (number < 1 || number > 65535)
        return std::nullopt;
    return number;
}

// "-l" with a name the address rules refuse ("alice@corp") means no user, for the same reason.
std::optional<QString> loginName(const QString& value)
{
    if (ServerAddress::validateUser(value))
        return std::nullopt;
    return value;
}

QString lastPathComponent(QString path)
{
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return path.mid(path.lastIndexOf(QLatin1Char('/')) + 1);
}

std::optional<SSHSession> sessionTo(const QString& operand, const std::optional<QString>& user,
                                    const std::optional<int>& port)
{
    if (operand.isEmpty())
        return std::nullopt;
    // Read as an address typed into the add-server box, so a suggestion reads back the same.
    const ServerAddress::ParseResult parsed = ServerAddress::parse(operand);
    if (!parsed.ok())
        return std::nullopt;
    const ServerAddress& destination = *parsed.address;
    return SSHSession{destination.user ? destination.user : user, destination.host,
                      destination.port ? destination.port : port};
}

} // namespace

const QSet<QChar>& optionsWithArgument()
{
    static const QSet<QChar> letters = [] {
        QSet<QChar> set;
        for (QChar c : QStringLiteral("bcDEeFIiJLlmOopPQRSWwB"))
            set.insert(c);
        return set;
    }();
    return letters;
}

std::optional<SSHSession> parse(const QStringList& arguments, const std::optional<QString>& ownConfigPath)
{
    if (arguments.isEmpty() || lastPathComponent(arguments.first()) != QLatin1String("ssh"))
        return std::nullopt;

    std::optional<QString> user;
    std::optional<int> port;
    const QSet<QChar>& withValue = optionsWithArgument();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments.at(i);
        if (argument == QLatin1String("--")) {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return sessionTo(arguments.at(i + 1), user, port);
        }
        if (!argument.startsWith(QLatin1Char('-')) || argument.size() < 2)
            return sessionTo(argument, user, port);

        for (qsizetype j = 1; j < argument.size(); ++j) {
            const QChar letter = argument.at(j);
            // No remote shell, stdio forwarding, a control command, printing the configuration.
            if (QStringView(u"NWOG").contains(letter))
                return std::nullopt;
            if (!withValue.contains(letter))
                continue;
            QString value;
            if (j + 1 < argument.size()) {
                value = argument.mid(j + 1);
            } else {
                if (i + 1 >= arguments.size())
                    return std::nullopt;
                value = arguments.at(++i);
            }
            if (letter == QLatin1Char('l'))
                user = loginName(value);
            else if (letter == QLatin1Char('p'))
                port = decimalPort(value);
            else if (letter == QLatin1Char('F') && ownConfigPath && *ownConfigPath == value)
                return std::nullopt;
            break;
        }
    }
    return std::nullopt;
}

namespace {

// The distinct sessions of this user's ssh clients that `keep` lets through.
template <typename Keep>
QList<SSHSession> sessionsOf(const QString& ownConfigPath, const ProcessTable& table, Keep keep)
{
    QList<SSHSession> sessions;
    QSet<SSHSession> seen;
    for (const ProcessScanner::Info& process :
         ProcessScanner::processes(QStringLiteral("ssh"), static_cast<quint32>(::getuid()), table)) {
        if (!keep(process))
            continue;
        const std::optional<QStringList> arguments = ProcessScanner::arguments(process.pid, table);
        if (!arguments)
            continue;
        const std::optional<SSHSession> session = parse(*arguments, ownConfigPath);
        if (!session || seen.contains(*session))
            continue;
        seen.insert(*session);
        sessions.append(*session);
    }
    return sessions;
}

} // namespace

QList<SSHSession> activeSessions(qint32 ownPID, const QString& ownConfigPath, const ProcessTable& table)
{
    return sessionsOf(ownConfigPath, table, [ownPID](const ProcessScanner::Info& process) {
        return process.ppid != ownPID;
    });
}

QList<SSHSession> sessionsUnder(qint32 ancestor, const QString& ownConfigPath, const ProcessTable& table)
{
    if (ancestor <= 1)
        return {};
    return sessionsOf(ownConfigPath, table, [ancestor, &table](const ProcessScanner::Info& process) {
        std::optional<qint32> up = process.ppid;
        // A parent read while its child ends may be anything: the depth bounds a cycle.
        for (int depth = 0; depth < maxDepth && up && *up > 1; ++depth) {
            if (*up == ancestor)
                return true;
            up = table.parent(*up);
        }
        return false;
    });
}

} // namespace SessionDetector
