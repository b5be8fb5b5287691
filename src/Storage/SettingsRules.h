#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The one rule of each setting the user can change. The settings window stores only values
// that pass, and settings.json is read through the same rules, so a value edited by hand
// that the window would refuse never takes effect.
namespace SettingsRules {

enum class Problem {
    notAHotkey,         // not the glyph form of a hotkey
    sameAsOtherHotkey,  // the other global hotkey already uses that combination
    controlCharacter,   // a line feed, tab or other control character
    missingPlaceholder, // a token without "%d" or without "%s"
    outOfRange,         // a number outside its range, or not one of the offered values
    notADirectory,      // a remote directory the server scripts would refuse
    badEntry,           // a list entry that is empty, has blanks around it or a line break
};

struct Range {
    qint64 minimum;
    qint64 maximum;
    bool contains(qint64 value) const { return value >= minimum && value <= maximum; }
};

inline constexpr Range shotBytes{1'000'000, 8'000'000};
inline constexpr Range dailyLimit{50, 2000};
// A tiny retention would make the next purge delete every shot here and on every server.
inline constexpr Range keepHours{1, 720};
inline constexpr Range dirBytes{50'000'000, 2'000'000'000};
// The long sides a shot may be scaled to; 0 keeps its size.
inline constexpr std::array<int, 4> longSides{0, 1600, 2560, 3200};

// A hotkey on its own: its glyph form.
std::optional<Problem> hotkey(const QString& text);
// The two hotkeys together: one combination cannot be both (a text that is no hotkey stands
// for its default, as everywhere).
std::optional<Problem> hotkeys(const QString& paste, const QString& panel);
// The token typed into a terminal: "%d" and "%s" in it, and no control character, which
// the terminal would take as a key (a line feed is Enter).
std::optional<Problem> token(const QString& format);
std::optional<Problem> longSide(int value);
std::optional<Problem> inRange(Range range, qint64 value);
std::optional<Problem> remoteDirectory(const QString& directory);
// An editor's list: what the editor makes of its own text.
std::optional<Problem> list(const QStringList& entries);

// An editor's text as a list: split at every line break (CRLF counts once), blanks cut from
// each line, empty lines dropped; order and repeats kept.
QStringList entries(const QString& text);

} // namespace SettingsRules
