#pragma once

#include <QStringView>

// One code point of a text that a keyboard is to type, as the typing backends walk it.
struct TypedCharacter {
    enum class Key { character, returnKey, tab, none };

    char32_t codePoint = 0;
    qsizetype length = 1; // in UTF-16 units

    // The code point starting at `at`; a lone surrogate is one unit, and no key types it.
    static TypedCharacter at(QStringView text, qsizetype at);
    // What types it: Return for a line end, Tab, the character's own key, or nothing for any
    // other control character, a lone surrogate or a value past Unicode.
    Key key() const;
};
