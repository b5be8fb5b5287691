#pragma once

#include <QStringView>

// The part of a key injector that types a text by its keys. Main thread only.
class TextKeys {
public:
    virtual ~TextKeys() = default;

    // Whether every character of text can be typed. A keyboard that cannot bind keys of its
    // own answers no for a character it lacks; such a text goes by the clipboard.
    virtual bool canType(QStringView text) const = 0;
    // Makes the characters at the start of text typeable with one change of the keymap, as
    // far as free keys allow, and answers how many leading UTF-16 units can now be typed.
    // A character that can never be typed (a lone surrogate) counts as covered and is
    // skipped when typed. 0 when the first character needs a key and none is free.
    virtual qsizetype prepare(QStringView text) = 0;
    // Posts the key presses of every character of chunk, which an earlier prepare covered.
    virtual void typeChunk(QStringView chunk) = 0;
    // Whether prepare changed the keymap and it is not restored yet.
    virtual bool keymapChanged() const = 0;
    // Puts back every key (and lock) prepare changed.
    virtual void restoreKeymap() = 0;
};
