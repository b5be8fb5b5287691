#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

// The rules of the settings, in two kinds. The settings window offers and stores only its own
// choices (the ranges, the long sides, a token with both placeholders, a simple remote
// directory, a list as its editors make it). settings.json may hold more, as anything else
// that edits it by hand does: its reader takes every value of the right type and refuses only
// one that would do harm.
namespace SettingsRules {

enum class Problem {
    sameAsOtherHotkey,  // the other global hotkey already uses that combination
    controlCharacter,   // a line feed, tab or other control character
    missingPlaceholder, // a token without "%d" or without "%s"
    outOfRange,         // a number outside its range
    notADirectory,      // a remote directory the server scripts would refuse
};

struct Range {
    qint64 minimum;
    qint64 maximum;
    bool contains(qint64 value) const { return value >= minimum && value <= maximum; }
};

// --- the settings window's choices

inline constexpr Range shotBytes{1'000'000, 8'000'000};
inline constexpr Range dailyLimit{50, 2000};
inline constexpr Range keepHours{1, 720};
inline constexpr Range dirBytes{50'000'000, 2'000'000'000};
// The long sides a shot may be scaled to; 0 keeps its size.
inline constexpr std::array<int, 4> longSides{0, 1600, 2560, 3200};

// The two hotkeys together: one combination cannot be both (a text that is no hotkey stands
// for its default, as everywhere).
std::optional<Problem> hotkeys(const QString& paste, const QString& panel);
// The token the window stores: "%d" and "%s" in it, and no control character.
std::optional<Problem> token(const QString& format);
std::optional<Problem> inRange(Range range, qint64 value);
std::optional<Problem> remoteDirectory(const QString& directory);

// An editor's text as a list: split at every line break (CRLF counts once), blanks cut from
// each line, empty lines dropped; order and repeats kept.
QStringList entries(const QString& text);

// --- what settings.json may hold

// Ages and sizes that the clean-up deletes by, here and on every server: zero or less would
// delete every shot at the next clean-up, and a server's receiver takes at most 9 and 18
// digits (more would stop its clean-up altogether).
inline constexpr Range storedKeepHours{1, 999'999'999};
inline constexpr Range storedDirBytes{1, 999'999'999'999'999'999};

// The token the paste types: no control character, which the terminal would take as a key
// (a line feed is Enter). Placeholders are not required.
std::optional<Problem> storedToken(const QString& format);

} // namespace SettingsRules
