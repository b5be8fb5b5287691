/*
 * Builds the receiver's command words and turns what comes back into typed results or messages,
 * with no state of its own. parse() finds the reply line; parsePing and parsePurge then check the
 * words after "ok", while isRestricted and the serve tests compare kind, code or first word. Where
 * there is no reply, transportFailure() derives the cause from the run's flags, standard error and
 * exit status, in a fixed order of precedence.
 */
#include "Transfer/ReceiverProtocol.h"

#include "Transfer/ScriptOutput.h"

#include <QTextBoundaryFinder>

#include <limits>

namespace {

// The first `count` user-perceived characters of `text`.
QString firstCharacters(const QString& text, int count)
{
    // Counting grapheme boundaries keeps a surrogate pair, or a letter with its combining marks,
    // from being cut in half.
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int seen = 0;
    while (seen < count && finder.toNextBoundary() != -1)
        ++seen;
    // The finder gives -1 when the text runs out, and its position is then no use as a length, so
    // a shorter text is returned whole.
    return seen < count ? text : text.left(finder.position());
}

} // namespace

QStringList ReceiverProtocol::pingCommand()
{
    return {QStringLiteral("ping")};
}

QStringList ReceiverProtocol::putCommand(const QString& name, qint64 size)
{
    return {QStringLiteral("put"), name, QString::number(size)};
}

QStringList ReceiverProtocol::removeCommand(const QString& name)
{
    return {QStringLiteral("rm"), name};
}

QStringList ReceiverProtocol::purgeCommand(qint64 hours, qint64 maxBytes)
{
    return {QStringLiteral("purge"), QString::number(hours), QString::number(maxBytes)};
}

QStringList ReceiverProtocol::serveCommand()
{
    return {QStringLiteral("serve")};
}

QByteArray ReceiverProtocol::serveLine(const QStringList& command)
{
    // The words "put", "a.png" and "5" become "put a.png 5" and the newline that ends the request.
    // Nothing is quoted, so no word may contain a blank or a line break.
    return command.join(QLatin1Char(' ')).toUtf8() + '\n';
}

bool ReceiverProtocol::isServeGreeting(const Reply& reply)
{
    // value(0) gives an empty string for a bare "ok", where at(0) would be out of range; a bare
    // "ok" is therefore no greeting.
    return reply.kind == Reply::Kind::ok && reply.words.value(0) == QLatin1String("serve");
}

bool ReceiverProtocol::isServeRefused(const Reply& reply)
{
    return reply.kind == Reply::Kind::err && reply.code == QLatin1String("bad-request");
}

QStringList ReceiverProtocol::restrictionTestCommand()
{
    return {QStringLiteral("bash")};
}

QByteArray ReceiverProtocol::restrictionTestInput()
{
    return QByteArrayLiteral("echo YENDAR-SHELL-LEAK\n");
}

QString ReceiverProtocol::shellLeakMarker()
{
    return QStringLiteral("YENDAR-SHELL-LEAK");
}

ReceiverProtocol::Reply ReceiverProtocol::parse(const QString& stdOut)
{
    const QStringList lines = ScriptOutput::lines(stdOut);
    // The whole first word has to match: a line that starts with "okay" or "error:" is passed over
    // and the search goes on.
    for (const QString& line : lines) {
        const QStringList words = ScriptOutput::fields(line);
        if (words.isEmpty())
            continue;
        if (words.first() == QLatin1String("ok"))
            return Reply::ok(words.mid(1));
        if (words.first() == QLatin1String("err"))
            return Reply::err(words.size() > 1 ? words.at(1) : QStringLiteral("unknown"));
    }
    if (lines.isEmpty())
        return Reply::other(QString());
    const QString& first = lines.first();
    if (ScriptOutput::fields(first).isEmpty())
        return Reply::other(first);
    return Reply::other(firstCharacters(first, 80));
}

std::optional<ReceiverProtocol::Ping> ReceiverProtocol::parsePing(const QString& stdOut)
{
    const Reply reply = parse(stdOut);
    if (reply.kind != Reply::Kind::ok || reply.words.size() < 4)
        return std::nullopt;
    const auto version = ScriptOutput::integer(reply.words.at(0));
    const QString& dir = reply.words.at(1);
    const auto used = ScriptOutput::integer(reply.words.at(2));
    const auto free = ScriptOutput::integer(reply.words.at(3));
    // The range is checked before the cast to int: 4294967297 would otherwise narrow to 1 and pass
    // for version 1.
    if (!version || *version < std::numeric_limits<int>::min() || *version > std::numeric_limits<int>::max()
        || !dir.startsWith(QLatin1Char('/')) || !used || !free)
        return std::nullopt;
    // The reply "ok 1 /srv/a/shots 2048 9000" gives version 1, that directory, 2048 used and 9000
    // free bytes.
    return Ping{int(*version), dir, *used, *free};
}

std::optional<ReceiverProtocol::Purged> ReceiverProtocol::parsePurge(const QString& stdOut)
{
    const Reply reply = parse(stdOut);
    if (reply.kind != Reply::Kind::ok || reply.words.size() != 2)
        return std::nullopt;
    const auto files = ScriptOutput::integer(reply.words.at(0));
    const auto bytes = ScriptOutput::integer(reply.words.at(1));
    if (!files || *files < std::numeric_limits<int>::min() || *files > std::numeric_limits<int>::max() || !bytes)
        return std::nullopt;
    return Purged{int(*files), *bytes};
}

bool ReceiverProtocol::isRestricted(const QString& stdOut, int exitStatus)
{
    // The marker is looked for first and in the whole output: a shell that ran the test line
    // settles the matter, whatever reply also appears.
    if (stdOut.contains(shellLeakMarker()))
        return false;
    const Reply reply = parse(stdOut);
    // The status has to agree with the reply, so the same words with status 0 or 255 do not count
    // as proof.
    return reply.kind == Reply::Kind::err && reply.code == QLatin1String("bad-request") && exitStatus == 2;
}

QString ReceiverProtocol::describe(const QString& code)
{
    if (code == QLatin1String("bad-request"))
        return QStringLiteral("服务器端不认这个命令");
    if (code == QLatin1String("bad-name"))
        return QStringLiteral("文件名不合规");
    if (code == QLatin1String("bad-size") || code == QLatin1String("too-big"))
        return QStringLiteral("图太大，服务器端拒收");
    if (code == QLatin1String("short-read"))
        return QStringLiteral("传输中断");
    if (code == QLatin1String("bad-magic"))
        return QStringLiteral("不是 PNG/JPEG，服务器端拒收");
    if (code == QLatin1String("quota"))
        return QStringLiteral("服务器端目录满了");
    if (code == QLatin1String("no-dir"))
        return QStringLiteral("服务器端目录不存在，请重新连接");
    // A code without a text of its own is shown as received, so an unfamiliar one still tells the
    // user something.
    return QStringLiteral("服务器端返回 ") + code;
}

bool ReceiverProtocol::isSshNotice(const QString& line)
{
    // Trimmed so that white space around the line, such as a trailing carriage return, does not
    // defeat the tests on its start and end.
    const QString text = line.trimmed();
    // Connection sharing: a master that went away, a socket in use, a session's end.
    if (text.startsWith(QLatin1String("mux_client_")) || text.startsWith(QLatin1String("muxclient:"))
        || text.startsWith(QLatin1String("muxserver_")) || text.startsWith(QLatin1String("Control socket connect("))
        || (text.startsWith(QLatin1String("ControlSocket ")) && text.endsWith(QLatin1String("disabling multiplexing")))
        || (text.startsWith(QLatin1String("Shared connection to ")) && text.endsWith(QLatin1String(" closed.")))
        || text == QLatin1String("Exit request sent."))
        return true;
    // A host key accepted on first contact is not why anything failed.
    return text.startsWith(QLatin1String("Warning: Permanently added "))
           && text.endsWith(QLatin1String("to the list of known hosts."));
}

ReceiverFailure ReceiverProtocol::transportFailure(bool timedOut, const QString& stdErr, int exitStatus,
                                                   bool cancelled)
{
    using Kind = ReceiverFailure::Kind;
    // Cancelling goes before the time-out, so a run with both flags set is reported as cancelled.
    if (cancelled)
        return ReceiverFailure::of(Kind::other, cancelledMessage());
    if (timedOut)
        return ReceiverFailure::of(Kind::timeOut, timeoutMessage());
    QStringList remaining;
    // Notices are taken out first, since one printed ahead of the real cause would otherwise be
    // shown as the failure below.
    for (const QString& line : ScriptOutput::lines(stdErr)) {
        if (!isSshNotice(line))
            remaining.append(line);
    }
    // Every line is looked at: ssh prints its banner, warnings and the cause in any order.
    for (const QString& line : remaining) {
        if (line.toLower().contains(QLatin1String("permission denied")))
            return ReceiverFailure::of(Kind::keyRefused, keyRejectedMessage());
    }
    // This is a second pass over all lines, so a refused key wins even when a host key line comes
    // before it.
    for (const QString& line : remaining) {
        const QString lower = line.toLower();
        if (lower.contains(QLatin1String("host key"))
            || lower.contains(QLatin1String("remote host identification has changed")))
            return ReceiverFailure::of(Kind::hostKey, hostKeyChangedMessage());
    }
    if (!remaining.isEmpty())
        return ReceiverFailure::of(Kind::other, firstCharacters(remaining.first(), 120));
    // With only notices on standard error and status 255, the message is the fixed text followed
    // by 255.
    if (exitStatus != 0)
        return ReceiverFailure::of(Kind::other, exitStatusMessage(exitStatus));
    return ReceiverFailure::of(Kind::other, noReplyMessage());
}

QString ReceiverProtocol::cancelledMessage()
{
    return QStringLiteral("已取消");
}

QString ReceiverProtocol::timeoutMessage()
{
    return QStringLiteral("连接超时");
}

QString ReceiverProtocol::keyRejectedMessage()
{
    return QStringLiteral("服务器不认这把钥匙了（被吊销？），请重新连接");
}

QString ReceiverProtocol::hostKeyChangedMessage()
{
    return QStringLiteral("服务器指纹变了，为安全起见已拒绝连接");
}

QString ReceiverProtocol::noReplyMessage()
{
    return QStringLiteral("服务器端没有按预期回应");
}

QString ReceiverProtocol::malformedReplyMessage()
{
    return QStringLiteral("服务器端回应格式不对");
}

QString ReceiverProtocol::exitStatusMessage(int status)
{
    return QStringLiteral("ssh 退出码 ") + QString::number(status);
}
