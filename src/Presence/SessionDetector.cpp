#include "Presence/SessionDetector.h"

#include "Presence/ProcessScanner.h"

#include <QTextBoundaryFinder>

#include <unistd.h>

namespace SessionDetector {
namespace {

struct Destination {
    std::optional<QString> user;
    QString host;
    std::optional<int> port;
};

// The destination operand follows the rules of the add-server box's address reader, so a
// suggestion always reads back as the same server.
// TODO: call ServerAddress::parse here once it is on main; these rules mirror it.
qsizetype characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() > 0)
        ++count;
    return count;
}

bool isNewline(char32_t c)
{
    return c == '\n' || c == '\r' || c == 0x0b || c == 0x0c || c == 0x85 || c == 0x2028 || c == 0x2029;
}

QString trimBlanks(const QString& text)
{
    const QList<uint> scalars = text.toUcs4();
    qsizetype begin = 0;
    qsizetype end = scalars.size();
    auto blank = [](uint c) { return QChar::isSpace(c) && !isNewline(c); };
    while (begin < end && blank(scalars.at(begin)))
        ++begin;
    while (end > begin && blank(scalars.at(end - 1)))
        --end;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(scalars.constData() + begin), end - begin);
}

bool allScalarsIn(const QString& text, QLatin1StringView allowed)
{
    for (uint c : text.toUcs4()) {
        if (c > 0x7f || !allowed.contains(QLatin1Char(static_cast<char>(c))))
            return false;
    }
    return true;
}

bool isIPv4(const QString& text)
{
    const QStringList pieces = text.split(QLatin1Char('.'));
    if (pieces.size() != 4)
        return false;
    for (const QString& piece : pieces) {
        if (piece.isEmpty() || piece.size() > 3 || !allScalarsIn(piece, QLatin1StringView("0123456789")))
            return false;
        if (piece.toInt() > 255)
            return false;
    }
    return true;
}

bool isIPv6(const QString& text)
{
    if (text.count(QLatin1Char(':')) < 2)
        return false;
    for (uint c : text.toUcs4()) {
        if (c == ':' || c == '.' || c == '%')
            continue;
        if (!QChar::isLetterOrNumber(c) && !QChar::isMark(c))
            return false;
    }
    return true;
}

bool validUser(const QString& user)
{
    return !user.isEmpty() && characterCount(user) <= 64 && !user.startsWith(QLatin1Char('-'))
        && allScalarsIn(user, QLatin1StringView("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789._-"));
}

bool validHost(const QString& host)
{
    if (host.isEmpty() || characterCount(host) > 253 || host.startsWith(QLatin1Char('-')))
        return false;
    if (isIPv6(host))
        return true;
    if (!allScalarsIn(host, QLatin1StringView("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-_")))
        return false;
    if (host.startsWith(QLatin1Char('.')) || host.endsWith(QLatin1Char('.')) || host.contains(QLatin1String("..")))
        return false;
    if (allScalarsIn(host, QLatin1StringView("0123456789.")))
        return isIPv4(host);
    return true;
}

std::optional<Destination> readDestination(const QString& input)
{
    QString text = input.trimmed();
    if (text.left(6).toLower() == QLatin1String("ssh://"))
        text = text.mid(6);
    if (text.left(4).toLower() == QLatin1String("ssh "))
        text = trimBlanks(text.mid(4));
    if (const qsizetype slash = text.indexOf(QLatin1Char('/')); slash >= 0)
        text.truncate(slash);
    if (text.isEmpty())
        return std::nullopt;
    for (uint c : text.toUcs4()) {
        if (QChar::isSpace(c) || isNewline(c))
            return std::nullopt;
    }

    Destination destination;
    QString rest = text;
    if (const qsizetype at = text.indexOf(QLatin1Char('@')); at >= 0) {
        destination.user = text.left(at);
        rest = text.mid(at + 1);
        if (rest.contains(QLatin1Char('@')) || !validUser(*destination.user))
            return std::nullopt;
    }

    std::optional<QString> portText;
    if (rest.startsWith(QLatin1Char('['))) {
        const qsizetype close = rest.indexOf(QLatin1Char(']'));
        if (close < 0)
            return std::nullopt;
        destination.host = rest.mid(1, close - 1);
        const QString after = rest.mid(close + 1);
        if (after.startsWith(QLatin1Char(':')))
            portText = after.mid(1);
        else if (!after.isEmpty())
            return std::nullopt;
    } else if (rest.count(QLatin1Char(':')) == 1) {
        const qsizetype colon = rest.indexOf(QLatin1Char(':'));
        destination.host = rest.left(colon);
        portText = rest.mid(colon + 1);
    } else {
        destination.host = rest;
    }
    if (!validHost(destination.host))
        return std::nullopt;

    if (portText) {
        if (portText->isEmpty() || portText->size() > 18 || !allScalarsIn(*portText, QLatin1StringView("0123456789")))
            return std::nullopt;
        const qint64 value = portText->toLongLong();
        if (value < 1 || value > 65535)
            return std::nullopt;
        destination.port = static_cast<int>(value);
    }
    return destination;
}

// "-p" takes a decimal integer with an optional sign; anything else means no port.
std::optional<int> decimalPort(const QString& value)
{
    bool ok = false;
    const int number = value.toInt(&ok, 10);
    if (!ok || value.isEmpty() || value.front().isSpace() || value.back().isSpace())
        return std::nullopt;
    return number;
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
    const std::optional<Destination> destination = readDestination(operand);
    if (!destination)
        return std::nullopt;
    return SSHSession{destination->user ? destination->user : user, destination->host,
                      destination->port ? destination->port : port};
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
                user = value;
            else if (letter == QLatin1Char('p'))
                port = decimalPort(value);
            else if (letter == QLatin1Char('F') && ownConfigPath && *ownConfigPath == value)
                return std::nullopt;
            break;
        }
    }
    return std::nullopt;
}

QList<SSHSession> activeSessions(qint32 ownPID, const QString& ownConfigPath, const ProcessTable& table)
{
    QList<SSHSession> sessions;
    QSet<SSHSession> seen;
    for (const ProcessScanner::Info& process :
         ProcessScanner::processes(QStringLiteral("ssh"), static_cast<quint32>(::getuid()), table)) {
        if (process.ppid == ownPID)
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

} // namespace SessionDetector
