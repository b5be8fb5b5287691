#pragma once

#include <QString>
#include <QStringView>
#include <Qt>

#include <optional>

// What the key recorder does with one key press, decided from the key's unshifted keysym
// (Shift+3 is the 3 key) and the held modifiers. QtCore only.
namespace HotkeyRecorderModel {

enum class Action {
    ignore, // a modifier key on its own: nothing happens, recording goes on
    stop,   // Escape, with or without modifiers: recording ends, nothing stored
    refuse, // the hint is shown, recording goes on
    store,  // `written` is stored, then recording ends
};

struct Reaction {
    Action action = Action::ignore;
    QString written; // the glyph form, for store
    bool operator==(const Reaction&) const = default;
};

Reaction react(quint32 unshiftedKeysym, Qt::KeyboardModifiers modifiers);

// The table name of a keysym ("3", "A", "F5"); keypad keys, F13 and up and every other key
// have none.
std::optional<QStringView> keyName(quint32 keysym);

// The refusal shown under a row.
QString hint();
// The page's rules caption.
QString rules();
inline QString startLabel() { return QStringLiteral("改…"); }
inline QString recordingLabel() { return QStringLiteral("按下新组合键…"); }

} // namespace HotkeyRecorderModel
