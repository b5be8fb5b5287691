#pragma once

#include <QString>

#include <optional>

// How the paste hotkey hands a token to the terminal; stored by its text in settings.json.
enum class PasteMode {
    type,           // typed as key presses (needs key injection)
    clipboard,      // put on the clipboard and pasted with the terminal paste chord
    zeroPermission, // only copied, for the user to paste
};

namespace PasteModes {
QString text(PasteMode mode);
// Only the three stored values.
std::optional<PasteMode> fromText(const QString& text);
} // namespace PasteModes
