#pragma once

#include "Paste/HotkeyCenter.h"
#include "Storage/Settings.h"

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

enum class Refusal {
    notAHotkey,    // no Ctrl, Alt or Super, or a key outside the table
    usedByOtherKey, // the other hotkey has that combination
};

struct Reaction {
    Action action = Action::ignore;
    QString written; // the glyph form, for store
    Refusal refusal = Refusal::notAHotkey; // for refuse
    bool operator==(const Reaction&) const = default;
};

using Key = HotkeyCenter::Key;

// `otherHotkey`: what the settings hold for the hotkey that is not being recorded.
Reaction react(quint32 unshiftedKeysym, Qt::KeyboardModifiers modifiers, Key recording, const QString& otherHotkey);

// The table name of a keysym ("3", "A", "F5"); keypad keys, F13 and up and every other key
// have none.
std::optional<QStringView> keyName(quint32 keysym);

// A row's title.
QString title(Key key);
// The refusal shown under the row that records `key`.
QString hint(Refusal refusal, Key key);
// Where the hotkey is shown: the key's combination in force (the default for a stored text
// that is no hotkey) did not bind, why, and what to do.
QString failureLine(Key key, HotkeyCenter::Failure failure, const Settings& settings);
// The page's rules caption.
QString rules();
inline QString startLabel() { return QStringLiteral("改…"); }
inline QString recordingLabel() { return QStringLiteral("按下新组合键…"); }

} // namespace HotkeyRecorderModel
