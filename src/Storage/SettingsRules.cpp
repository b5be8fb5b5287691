#include "Storage/SettingsRules.h"

#include "Core/Blanks.h"
#include "Core/HotkeySpec.h"
#include "Core/RemoteDirectory.h"

#include <QRegularExpression>

#include <algorithm>

namespace SettingsRules {

std::optional<Problem> hotkey(const QString& text)
{
    if (!HotkeySpec::parse(text))
        return Problem::notAHotkey;
    return std::nullopt;
}

std::optional<Problem> hotkeys(const QString& paste, const QString& panel)
{
    if (HotkeySpec::effectivePaste(paste).sameKeys(HotkeySpec::effectivePanel(panel)))
        return Problem::sameAsOtherHotkey;
    return std::nullopt;
}

std::optional<Problem> token(const QString& format)
{
    for (const QChar c : format) {
        if (c.category() == QChar::Other_Control)
            return Problem::controlCharacter;
    }
    if (!format.contains(QStringLiteral("%d")) || !format.contains(QStringLiteral("%s")))
        return Problem::missingPlaceholder;
    return std::nullopt;
}

std::optional<Problem> longSide(int value)
{
    if (std::find(longSides.begin(), longSides.end(), value) == longSides.end())
        return Problem::outOfRange;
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

std::optional<Problem> list(const QStringList& list)
{
    for (const QString& entry : list) {
        if (entries(entry) != QStringList{entry})
            return Problem::badEntry;
    }
    return std::nullopt;
}

QStringList entries(const QString& text)
{
    static const QRegularExpression breaks(QStringLiteral("\r\n|[\n\v\f\r\u0085\u2028\u2029]"));
    QStringList out;
    for (const QString& piece : text.split(breaks, Qt::SkipEmptyParts)) {
        const QString trimmed = Blanks::trim(piece);
        if (!trimmed.isEmpty())
            out << trimmed;
    }
    return out;
}

} // namespace SettingsRules
