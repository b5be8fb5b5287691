#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringView>

#include <memory>
#include <optional>

struct TypedCharacter;
struct xkb_context;
struct xkb_keymap;

// The keymaps of our virtual keyboard. At rest it has the standard one (xkbcommon's default
// layout, or the XKB_DEFAULT_* variables), which the chords use. For a text it has a small one
// of its own: each character of the text alone on a key, no modifiers, no other key. Every
// client compiles the keymap of a keyboard that starts typing, and the user's keyboard pressed
// the hotkey just before, so this compile is on the road of each paste: the small keymap costs a
// client less than half of the standard one. Its key types and compatibility rules are the
// standard keymap's, whole: XWayland rejects a keymap without them, and crashed on one with the
// types alone.
// The characters go on keys that the standard keymap leaves empty or gives a printable
// character, so a compositor binding of a bare key by its code (Print, a media key, Super
// alone) never fires while a text is typed; and only on keycodes up to 255, the most XWayland
// takes, since it adopts the keymap of the keyboard that typed last. The standard keymap is
// compiled once. Plain values, no connection: any thread, one at a time.
class VirtualKeyboardKeymap {
public:
    // Nothing when xkbcommon cannot compile the standard keymap.
    static std::unique_ptr<VirtualKeyboardKeymap> standard();
    ~VirtualKeyboardKeymap();
    VirtualKeyboardKeymap(const VirtualKeyboardKeymap&) = delete;
    VirtualKeyboardKeymap& operator=(const VirtualKeyboardKeymap&) = delete;

    // Gives the characters at the start of text keys of the text keymap, in order, as far as
    // its keys last, keeping those given before; answers how many leading UTF-16 units are now
    // typeable. A character that can never be typed (a control character, a lone surrogate)
    // counts as covered. 0 when the first character needs a key and none is left.
    qsizetype bind(QStringView text);
    // Back to the standard keymap.
    void unbind();
    // The text keymap is in place.
    bool holdsText() const { return !bound_.isEmpty(); }
    // How many characters one text keymap holds.
    qsizetype textKeys() const { return spare_.size(); }

    // The current keymap as text, ending in NUL, as the compositor takes it.
    QByteArray text() const { return bound_.isEmpty() ? standardText_ : text_; }
    QByteArray standardText() const { return standardText_; }
    // The XKB keycode (the evdev code + 8) that types c under the text keymap.
    std::optional<quint32> keycode(const TypedCharacter& c) const;
    // The standard keymap's key that gives the keysym on its first level (the paste chord's v).
    std::optional<quint32> keycodeOfKeysym(quint32 keysym) const;
    // The standard keymap's state bit of a modifier by its XKB name ("Shift", "Control",
    // "Mod1"); 0 if none.
    quint32 mask(const char* name) const;

private:
    VirtualKeyboardKeymap() = default;
    // The text keymap of the bound characters.
    void rebuild();

    xkb_context* context_ = nullptr;
    xkb_keymap* standard_ = nullptr;
    QByteArray standardText_;
    QByteArray typesAndCompatibility_; // the standard keymap's, whole
    QByteArray text_;
    QList<quint32> spare_;                  // keycodes a character may take, in the order taken
    QList<std::pair<quint32, quint32>> bound_; // keycode, keysym
    QHash<quint32, quint32> boundKeys_;     // keysym -> keycode under the text keymap
    QHash<quint32, quint32> standardKeys_;  // keysym -> keycode of its first level
};
