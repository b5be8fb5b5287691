#pragma once

// The typist's delays, in milliseconds.
struct TypingTiming {
    int chunkPauseMs = 3;
    // How long a modifier still held from the hotkey is waited for before it is let go: held
    // Alt and Super would change what the keys type.
    int modifierWaitMs = 1000;
    // A client reads the changed keymap only when it gets to the keys, so characters bound for
    // a text keep their keys this long after the last chunk.
    int keymapRestoreMs = 300;
    int pasteRestoreMs = 500;
    int copyRestoreMs = 10000;
};
