#pragma once

// The part of a key injector that sends keys into the focused window: the terminal paste chord,
// and what stands in the way of any key it sends. Main thread only.
class KeySender {
public:
    // Whether keys the user still holds (the hotkey's: Alt, Super, ...) would join ours now.
    enum class HeldKeys {
        none,   // nothing: every key is up, or ours carry their own modifiers
        some,   // a key is down now
        unseen, // the keyboard's state is out of sight: the typist waits its whole wait
    };

    virtual ~KeySender() = default;

    virtual HeldKeys heldKeys() = 0;
    // The terminal paste chord, Ctrl+Shift+V.
    virtual void pressPasteChord() = 0;
};
