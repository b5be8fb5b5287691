#pragma once

#include <QStringView>

#include <functional>

// Synthetic key presses into whatever window has the keyboard. Main thread only.
class KeyInjector {
public:
    virtual ~KeyInjector() = default;

    // Whether a key of the hotkey is still down now: a modifier (Shift, Ctrl, Alt, Super, ...)
    // or any other key, whose character typed meanwhile would be lost in the held key.
    virtual bool modifiersHeld() = 0;
    // Lets go of every modifier key that is down.
    virtual void releaseModifiers() = 0;

    // Makes the characters at the start of text typeable with one change of the keymap, as
    // far as free keys allow, and answers how many leading UTF-16 units can now be typed.
    // A character that can never be typed (a lone surrogate) counts as covered and is
    // skipped when typed. 0 when the first character needs a key and none is free.
    virtual qsizetype prepare(QStringView text) = 0;
    // Posts the key presses of every character of chunk, which an earlier prepare covered.
    virtual void typeChunk(QStringView chunk) = 0;
    // Whether prepare changed the keymap and it is not restored yet.
    virtual bool keymapChanged() const = 0;
    // Puts back every key prepare changed.
    virtual void restoreKeymap() = 0;

    // The terminal paste chord, Ctrl+Shift+V.
    virtual void pressPasteChord() = 0;

    // What reaches the focused window through this injector.
    enum class Reach {
        typing,     // any text by its keys, and the paste chord
        pasteChord, // the paste chord only: a text goes by the clipboard
        nothing,    // no key: a text can only be left on the clipboard
    };
    virtual Reach reach() const { return Reach::typing; }
    // Readies the injector for keys (on some desktops that asks the user once) and then calls
    // `ready` with whether keys can go out, on the main thread, at once when nothing is asked.
    // Never waits.
    virtual void open(std::function<void(bool ready)> ready) { ready(true); }
};
