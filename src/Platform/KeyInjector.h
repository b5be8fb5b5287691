#pragma once

#include <functional>

class KeySender;
class ModifierRelease;
class TextKeys;

// Synthetic key presses into whatever window has the keyboard, in parts by what a backend can
// do: keys at all (the paste chord), a text typed by its keys, the user's modifiers let go of.
// Every backend answers for each part, nothing where it cannot, so that the typist asks for the
// part it needs. Main thread only.
class KeyInjector {
public:
    // What reaches the focused window through an injector, as its parts say.
    enum class Reach {
        typing,     // any text by its keys, and the paste chord
        pasteChord, // the paste chord only: a text goes by the clipboard
        nothing,    // no key: a text can only be left on the clipboard
    };

    virtual ~KeyInjector() = default;

    // Readies the injector for keys (on some desktops that asks the user once) and then calls
    // `ready` with whether keys can go out, on the main thread, at once when nothing is asked.
    // Never waits.
    virtual void open(std::function<void(bool ready)> ready) = 0;
    // Keys into the focused window, the paste chord at least; nothing where no key of ours
    // reaches a window.
    virtual KeySender* sender() = 0;
    // A text typed by its keys; nothing where only the paste chord goes.
    virtual TextKeys* textKeys() = 0;
    // The user's modifier keys let go of; nothing where they are out of its reach.
    virtual ModifierRelease* modifierRelease() = 0;

    Reach reach() { return textKeys() ? Reach::typing : sender() ? Reach::pasteChord : Reach::nothing; }
};
