/*
 * Reads one code point from UTF-16 and sorts it by key; length tells how far to advance.
 */
#include "Core/TypedCharacter.h"

TypedCharacter TypedCharacter::at(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    // U+1F600 is stored as D83D DE00 and gives length 2; `at` must lie inside the text.
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(at + 1)), 2};
    return {c.unicode(), 1};
}

TypedCharacter::Key TypedCharacter::key() const
{
    const char32_t c = codePoint;
    if (c == U'\n' || c == U'\r')
        return Key::returnKey;
    if (c == U'\t')
        return Key::tab;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        return Key::none;
    return Key::character;
}
