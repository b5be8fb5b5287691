/*
 * Fills the install and uninstall script templates and reads back what those scripts print. On the
 * way out, render() and renderUninstall() check every value before it is put into shell text and
 * return either the text or an error. On the way in, the parse functions look for marker lines in
 * the output and give nothing when a line does not have the expected shape. All of it works on
 * strings alone; running the scripts is the caller's part.
 */
#include "Servers/InstallScript.h"

#include "Core/RemoteDirectory.h"
#include "Transfer/ScriptOutput.h"
#include "Servers/ScriptTemplate.h"

#include <QRegularExpression>

namespace InstallScript {
namespace {

const QString receiverEnd = QStringLiteral("YENDAR_RECEIVER_EOF");

RenderError badParams(const QString& detail)
{
    return {RenderError::Kind::badParams, detail};
}

Rendered failed(RenderError error)
{
    return {QString(), std::move(error)};
}

// Strips line breaks at both ends but keeps spaces and inner breaks: "\r\nabc\n" has start 2 and
// end 5, which leaves "abc". A text of nothing but breaks becomes empty.
QString trimLineBreaks(const QString& text)
{
    qsizetype start = 0;
    qsizetype end = text.size();
    auto isBreak = [](QChar c) { return c == u'\n' || c == u'\r'; };
    while (start < end && isBreak(text.at(start)))
        ++start;
    while (end > start && isBreak(text.at(end - 1)))
        --end;
    return text.mid(start, end - start);
}

// The last line that starts with the marker (blank included), split into fields.
std::optional<QStringList> lastMarkerLine(const QString& output, const QString& marker)
{
    const QStringList lines = ScriptOutput::lines(output);
    // Searches from the end, so other output before the script's closing line does not matter. If
    // that last line is malformed, an earlier one is not tried.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (lines.at(i).startsWith(marker))
            return ScriptOutput::fields(lines.at(i));
    }
    return std::nullopt;
}

} // namespace

QString RenderError::description() const
{
    switch (kind) {
    case Kind::missingTemplate:
        return QStringLiteral("找不到内嵌的安装脚本");
    case Kind::missingReceiver:
        return QStringLiteral("找不到内嵌的接收器");
    case Kind::badParams:
        // Leaves the switch for the one text that carries the detail.
        break;
    }
    return QStringLiteral("安装参数不对：") + detail;
}

// The allowed characters leave out quotes, "$" and line breaks, so the line stays one plain piece
// of text inside a shell script.
bool isPublicLine(const QString& publicLine)
{
    // anchoredPattern ends at the true end of text: a trailing line break does not pass.
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(
        QStringLiteral("ssh-ed25519 [A-Za-z0-9+/=]+ yendar@[A-Za-z0-9._-]+")));
    return pattern.match(publicLine).hasMatch();
}

bool isKeyComment(const QString& comment)
{
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral("yendar@[A-Za-z0-9._-]+")));
    return pattern.match(comment).hasMatch();
}

// Reports the first check that fails and fills nothing in that case. A new parameter needs its own
// check here before it joins the list below.
Rendered render(const Params& params, const std::optional<QString>& templateText,
                const std::optional<QString>& receiver)
{
    if (!templateText)
        return failed({RenderError::Kind::missingTemplate, {}});
    if (!receiver)
        return failed({RenderError::Kind::missingReceiver, {}});
    if (!RemoteDirectory::isValid(params.base))
        return failed(badParams(QStringLiteral("远程目录只能是 ~/xxx 这种简单路径")));
    if (!isPublicLine(params.publicLine))
        return failed(badParams(QStringLiteral("公钥格式")));
    // The comment must be the very one that ends the key line: a line ending in "yendar@a" with
    // the comment "yendar@b" is refused.
    if (!isKeyComment(params.comment) || !params.publicLine.endsWith(QStringLiteral(" ") + params.comment))
        return failed(badParams(QStringLiteral("钥匙注释")));
    // The receiver travels inside a here-document, which this word would end early, with the rest
    // then run as script. It is refused anywhere in the text, even in the middle of a line.
    if (receiver->contains(receiverEnd))
        return failed(badParams(QStringLiteral("接收器里不能出现 heredoc 结束符")));

    return {ScriptTemplate::fill(*templateText,
                                 {
                                     {QStringLiteral("__YENDAR_BASE__"), params.base},
                                     {QStringLiteral("__YENDAR_PUBKEY__"), params.publicLine},
                                     {QStringLiteral("__YENDAR_COMMENT__"), params.comment},
                                     {QStringLiteral("__YENDAR_RECEIVER__"), trimLineBreaks(*receiver)},
                                 }),
            std::nullopt};
}

// Same order of checks as render(). The purge flag goes in as "1" or "0", the form in which
// parseUninstall() also reads it back.
Rendered renderUninstall(const QString& base, const QString& publicLine, bool purge,
                         const std::optional<QString>& templateText)
{
    if (!templateText)
        return failed({RenderError::Kind::missingTemplate, {}});
    if (!RemoteDirectory::isValid(base))
        return failed(badParams(QStringLiteral("远程目录")));
    if (!isPublicLine(publicLine))
        return failed(badParams(QStringLiteral("公钥格式")));

    return {ScriptTemplate::fill(*templateText,
                                 {
                                     {QStringLiteral("__YENDAR_BASE__"), base},
                                     {QStringLiteral("__YENDAR_PUBKEY__"), publicLine},
                                     {QStringLiteral("__YENDAR_PURGE__"), purge ? QStringLiteral("1") : QStringLiteral("0")},
                                 }),
            std::nullopt};
}

std::optional<Result> parseResult(const QString& output)
{
    const auto fields = lastMarkerLine(output, QStringLiteral("YENDAR_INSTALL_OK "));
    // The marker itself is field 0, so "YENDAR_INSTALL_OK 1 /home/u/d x 2" has five fields:
    // version 1, the base, a text taken as it stands, and 2 key lines.
    if (!fields || fields->size() != 5)
        return std::nullopt;
    const auto version = ScriptOutput::integer(fields->at(1));
    const auto keyLines = ScriptOutput::integer(fields->at(4));
    // The base goes on into typed tokens and later scripts: it must be a simple absolute path.
    if (!version || !keyLines || !RemoteDirectory::isValidAbsolute(fields->at(2)))
        return std::nullopt;
    return Result{*version, fields->at(2), fields->at(3), *keyLines};
}

// Unlike the success line, the first failure line counts. The marker is dropped and the rest
// joined again: "YENDAR_INSTALL_FAIL no space" gives "no space". A marker with only a blank after
// it gives an empty reason, which is still a failure.
std::optional<QString> parseFailure(const QString& output)
{
    for (const QString& line : ScriptOutput::lines(output)) {
        if (line.startsWith(QStringLiteral("YENDAR_INSTALL_FAIL "))
            || line.startsWith(QStringLiteral("YENDAR_UNINSTALL_FAIL "))) {
            return ScriptOutput::fields(line).mid(1).join(u' ');
        }
    }
    return std::nullopt;
}

std::optional<UninstallResult> parseUninstall(const QString& output)
{
    const auto fields = lastMarkerLine(output, QStringLiteral("YENDAR_UNINSTALL_OK "));
    // Marker and two numbers: "YENDAR_UNINSTALL_OK 2 1" means 2 removed and purged.
    if (!fields || fields->size() != 3)
        return std::nullopt;
    const auto removed = ScriptOutput::integer(fields->at(1));
    const auto purged = ScriptOutput::integer(fields->at(2));
    if (!removed || !purged)
        return std::nullopt;
    // Any number other than 1 reads as not purged.
    return UninstallResult{*removed, *purged == 1};
}

} // namespace InstallScript
