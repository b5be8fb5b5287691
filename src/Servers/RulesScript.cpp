/*
 * Renders the rules script for a set of AI tools and reads back which of them have their block in
 * place. tools() is the one list of known keys: render filters the request against it, while parse
 * takes the keys as the script printed them. A refused render carries an error and an empty text,
 * so callers check ok() before using the text.
 */
#include "Servers/RulesScript.h"

#include "Core/RemoteDirectory.h"
#include "Transfer/ScriptOutput.h"
#include "Servers/ScriptTemplate.h"

namespace RulesScript {
namespace {

InstallScript::Rendered badParams(const QString& detail)
{
    return {QString(), InstallScript::RenderError{InstallScript::RenderError::Kind::badParams, detail}};
}

} // namespace

QStringList tools()
{
    return {QStringLiteral("claude"), QStringLiteral("codex"), QStringLiteral("gemini")};
}

QString toolName(const QString& key)
{
    if (key == QStringLiteral("claude"))
        return QStringLiteral("Claude Code（~/.claude/CLAUDE.md）");
    if (key == QStringLiteral("codex"))
        return QStringLiteral("Codex（~/.codex/AGENTS.md）");
    if (key == QStringLiteral("gemini"))
        return QStringLiteral("Gemini CLI（~/.gemini/GEMINI.md）");
    return QString();
}

InstallScript::Rendered render(const QString& action, const QStringList& wanted, const QString& shotsDir,
                               const std::optional<QString>& templateText)
{
    if (!templateText)
        return {QString(), InstallScript::RenderError{InstallScript::RenderError::Kind::missingTemplate, {}}};
    if (action != QStringLiteral("install") && action != QStringLiteral("uninstall"))
        return badParams(QStringLiteral("action"));
    QStringList kept;
    const QStringList known = tools();
    // Unknown tools are dropped, not refused: codex plus an unknown name renders for codex alone.
    // Only a list with nothing left is an error.
    for (const QString& tool : wanted) {
        if (known.contains(tool))
            kept.append(tool);
    }
    if (kept.isEmpty())
        return badParams(QStringLiteral("没有选工具"));
    if (!RemoteDirectory::isValidAbsolute(shotsDir))
        return badParams(QStringLiteral("截图目录"));

    return {ScriptTemplate::fill(*templateText,
                                 {
                                     {QStringLiteral("__YENDAR_ACTION__"), action},
                                     {QStringLiteral("__YENDAR_TOOLS__"), kept.join(u' ')},
                                     {QStringLiteral("__YENDAR_SHOTS_DIR__"), shotsDir},
                                 }),
            std::nullopt};
}

std::optional<QMap<QString, bool>> parse(const QString& output)
{
    const QStringList lines = ScriptOutput::lines(output);
    // Scanning from the end makes the last result line count when the output holds several.
    for (qsizetype i = lines.size() - 1; i >= 0; --i) {
        if (!lines.at(i).startsWith(QStringLiteral("YENDAR_RULES_OK ")))
            continue;
        QMap<QString, bool> result;
        const QStringList fields = ScriptOutput::fields(lines.at(i));
        // The first two fields are the tag and one value that is not read here, so tools start at
        // the third: "claude=1 codex=0" there gives claude true and codex false.
        for (qsizetype f = 2; f < fields.size(); ++f) {
            const QStringList pieces = fields.at(f).split(u'=', Qt::SkipEmptyParts);
            // A field without both a key and a value is skipped, and a value other than "0" counts
            // as in place.
            if (pieces.size() == 2)
                result.insert(pieces.at(0), pieces.at(1) != QStringLiteral("0"));
        }
        return result;
    }
    // No result line at all gives nullopt, which differs from the empty map of a result line that
    // names no tools.
    return std::nullopt;
}

} // namespace RulesScript
