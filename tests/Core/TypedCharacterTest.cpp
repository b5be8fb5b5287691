/*
 * Checks how text is taken apart into characters to be typed. TypedCharacter::at reads one code
 * point at an index and reports how many UTF-16 units it spans, and key() tells whether it is
 * typed as a character, as Return, as Tab or not at all.
 */
#include "Core/TypedCharacter.h"

#include <QList>
#include <QString>

#include <gtest/gtest.h>

namespace {

TEST(TypedCharacter, WalksCodePointsAndSaysWhatTypesEach)
{
    struct Case {
        const char* name;
        QString text;
        char32_t codePoint;
        // Counted in UTF-16 units, the step to the next character: 📷 takes 2, so the dot after it
        // stands at index 2. An unpaired surrogate still has length 1, so a walk over broken text
        // moves on.
        qsizetype length;
        TypedCharacter::Key key;
    };
    const QList<Case> cases{
        {"ascii", QStringLiteral("a/"), U'a', 1, TypedCharacter::Key::character},
        {"cjk", QStringLiteral("截图"), U'截', 1, TypedCharacter::Key::character},
        {"a pair of surrogates is one character", QStringLiteral("📷."), U'📷', 2, TypedCharacter::Key::character},
        {"a lone high surrogate", QString(QChar(0xd83d)) + QStringLiteral("a"), 0xd83d, 1, TypedCharacter::Key::none},
        {"a high surrogate at the end", QString(QChar(0xd83d)), 0xd83d, 1, TypedCharacter::Key::none},
        {"a lone low surrogate", QString(QChar(0xdc37)), 0xdc37, 1, TypedCharacter::Key::none},
        {"line feed", QStringLiteral("\n"), U'\n', 1, TypedCharacter::Key::returnKey},
        {"carriage return", QStringLiteral("\r"), U'\r', 1, TypedCharacter::Key::returnKey},
        {"tab", QStringLiteral("\t"), U'\t', 1, TypedCharacter::Key::tab},
        {"a C0 control", QString(QChar(0x01)), 0x01, 1, TypedCharacter::Key::none},
        {"delete", QString(QChar(0x7f)), 0x7f, 1, TypedCharacter::Key::none},
        {"a C1 control", QString(QChar(0x85)), 0x85, 1, TypedCharacter::Key::none},
        {"no-break space", QString(QChar(0xa0)), 0xa0, 1, TypedCharacter::Key::character},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TypedCharacter typed = TypedCharacter::at(c.text, 0);
        EXPECT_EQ(typed.codePoint, c.codePoint);
        EXPECT_EQ(typed.length, c.length);
        EXPECT_EQ(typed.key(), c.key);
    }
    // Unicode ends at 0x10FFFF. Text cannot yield this value through at, so it is constructed
    // directly.
    EXPECT_EQ(TypedCharacter{0x110000}.key(), TypedCharacter::Key::none);
}

} // namespace
