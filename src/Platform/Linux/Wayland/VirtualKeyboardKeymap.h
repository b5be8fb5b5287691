#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QStringView>

#include <memory>
#include <optional>

struct xkb_context;
struct xkb_keymap;

// The keymap of our virtual keyboard: the standard one (xkbcommon's default layout, or the
// XKB_DEFAULT_* variables), plus the characters of a text that it lacks, each alone on a key that
// carries nothing. Only keycodes up to 255 are used, the most XWayland takes, since it adopts the
// keymap of the keyboard that typed last. The standard keymap is compiled once; the added keys
// are written into its text, which the compositor and every client compile again, so a paste
// does not pay for a third compile. Plain values, no connection: any thread, one at a time.
class VirtualKeyboardKeymap {
public:
    struct Key {
        quint32 keycode = 0; // XKB keycode: the evdev code + 8
        bool shift = false;
        bool operator==(const Key&) const = default;
    };

    // Nothing when xkbcommon cannot compile the standard keymap.
    static std::unique_ptr<VirtualKeyboardKeymap> standard();
    ~VirtualKeyboardKeymap();
    VirtualKeyboardKeymap(const VirtualKeyboardKeymap&) = delete;
    VirtualKeyboardKeymap& operator=(const VirtualKeyboardKeymap&) = delete;

    // Binds the characters at the start of text that no key gives to free keys, in order, as
    // far as free keys last, keeping those bound before; answers how many leading UTF-16 units
    // are now typeable. A character that can never be typed (a control character, a lone
    // surrogate) counts as covered. 0 when the first character needs a key and none is free.
    qsizetype bind(QStringView text);
    // Back to the standard keymap.
    void unbind();
    // Some character is bound beyond the standard keymap.
    bool extended() const { return !bound_.isEmpty(); }
    // How many keys are free for characters.
    qsizetype freeKeys() const { return free_.size(); }

    // The keymap as text, ending in NUL, as the compositor takes it.
    QByteArray text() const { return text_; }
    // The key that types c under the current keymap.
    std::optional<Key> key(char32_t c) const;
    // The key that gives the keysym on its first level (the paste chord's v).
    std::optional<Key> keyOfKeysym(quint32 keysym) const;
    quint32 shiftMask() const { return shiftMask_; }
    // The state bit of a modifier by its XKB name ("Shift", "Control", "Mod1"); 0 if none.
    quint32 mask(const char* name) const;

    // The keysym that types one code point; 0 for one that can never be typed.
    static quint32 keysymFor(char32_t c);

private:
    VirtualKeyboardKeymap() = default;
    // The standard text with the bound keys written in.
    void rebuild();

    xkb_context* context_ = nullptr;
    xkb_keymap* standard_ = nullptr;
    QByteArray standardText_;
    QByteArray text_;
    QList<quint32> free_;                 // keycodes with no symbols, ascending
    QList<std::pair<quint32, quint32>> bound_; // keycode, keysym
    QHash<quint32, Key> standardKeys_;    // keysym -> key
    QHash<quint32, Key> keys_;            // the same under the current keymap
    quint32 shiftMask_ = 0;
};
