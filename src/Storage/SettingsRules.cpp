/*
 * Checks settings values and turns editor text into lists; each check hands back the first problem
 * it finds, or nullopt when the value passes. Nothing is kept between calls. The window's token
 * check starts with the looser one for stored tokens, so a token it accepts also passes the rule
 * for settings.json.
 */
#include "Storage/SettingsRules.h"

#include "Core/Blanks.h"
#include "Core/HotkeySpec.h"
#include "Core/RemoteDirectory.h"

#include <QRegularExpression>

namespace SettingsRules {

std::optional<Problem> hotkeys(const QString& paste, const QString& panel)
{
    if (HotkeySpec::effectivePaste(paste).sameKeys(HotkeySpec::effectivePanel(panel)))
        return Problem::sameAsOtherHotkey;
    return std::nullopt;
}

std::optional<Problem> storedToken(const QString& format)
{
    for (const QChar c : format) {
        if (c.category() == QChar::Other_Control)
            return Problem::controlCharacter;
    }
    return std::nullopt;
}

std::optional<Problem> token(const QString& format)
{
    if (const std::optional<Problem> problem = storedToken(format))
        return problem;
    // Only reached without a control character, so a token with both faults is told as
    // controlCharacter. "%d: " fails here for want of "%s".
    if (!format.contains(QStringLiteral("%d")) || !format.contains(QStringLiteral("%s")))
        return Problem::missingPlaceholder;
    return std::nullopt;
}

std::optional<Problem> inRange(Range range, qint64 value)
{
    if (!range.contains(value))
        return Problem::outOfRange;
    return std::nullopt;
}

std::optional<Problem> remoteDirectory(const QString& directory)
{
    if (!RemoteDirectory::isValid(directory))
        return Problem::notADirectory;
    return std::nullopt;
}

QStringList entries(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList out;
    for (const QString& piece : text.split(breaks, Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops only pieces of no length; a line of blanks becomes empty here and
        // needs the second test: "a\n  \nb" gives "a" and "b".
        const QString trimmed = Blanks::trim(piece);
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

} // namespace SettingsRules
