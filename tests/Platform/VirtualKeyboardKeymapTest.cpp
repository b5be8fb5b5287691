#include "Core/TypedCharacter.h"
#include "Platform/Linux/Wayland/VirtualKeyboardKeymap.h"
#include "Platform/Linux/Wayland/XkbKeysym.h"

#include <xkbcommon/xkbcommon.h>

#include <gtest/gtest.h>

#include <memory>

namespace {

struct KeymapDeleter {
    void operator()(xkb_keymap* keymap) const { xkb_keymap_unref(keymap); }
};
using Compiled = std::unique_ptr<xkb_keymap, KeymapDeleter>;

// The keymap text as a compositor compiles it.
Compiled compile(const VirtualKeyboardKeymap& keymap)
{
    static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const QByteArray text = keymap.text();
    EXPECT_TRUE(text.endsWith('\0'));
    return Compiled(xkb_keymap_new_from_string(context, text.constData(), XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS));
}

// Every typeable character of text has a key of its own in the compiled keymap, within the X11
// keycodes, that gives it alone on its first level.
void expectTypeable(const VirtualKeyboardKeymap& keymap, QStringView text)
{
    const Compiled compiled = compile(keymap);
    ASSERT_NE(compiled, nullptr);
    for (qsizetype at = 0; at < text.size();) {
        const TypedCharacter c = TypedCharacter::at(text, at);
        at += c.length;
        const quint32 sym = XkbKeysym::of(c);
        if (sym == 0) {
            EXPECT_FALSE(keymap.keycode(c).has_value()) << "U+" << std::hex << quint32(c.codePoint);
            continue;
        }
        const auto keycode = keymap.keycode(c);
        ASSERT_TRUE(keycode.has_value()) << "U+" << std::hex << quint32(c.codePoint);
        EXPECT_GE(*keycode, 9u);
        EXPECT_LE(*keycode, 255u);
        EXPECT_EQ(xkb_keymap_num_levels_for_key(compiled.get(), *keycode, 0), 1u);
        const xkb_keysym_t* syms = nullptr;
        ASSERT_EQ(xkb_keymap_key_get_syms_by_level(compiled.get(), *keycode, 0, 0, &syms), 1);
        EXPECT_EQ(syms[0], sym) << "U+" << std::hex << quint32(c.codePoint);
    }
}

// How many keys of the compiled keymap give anything.
int keysWithSymbols(xkb_keymap* keymap)
{
    int count = 0;
    for (xkb_keycode_t code = xkb_keymap_min_keycode(keymap); code <= xkb_keymap_max_keycode(keymap); ++code)
        count += xkb_keymap_num_layouts_for_key(keymap, code) > 0 ? 1 : 0;
    return count;
}

// Distinct characters no standard layout has, as many as asked.
QString rareCharacters(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += QChar(char16_t(0x4e00 + i));
    return text;
}

TEST(VirtualKeyboardKeymap, ATextsKeymapHoldsItsCharactersAloneEachOnAKeyOfItsOwn)
{
    struct Case {
        const char* name;
        QString text;
        int distinct; // typeable characters
    };
    const QList<Case> cases{
        {"ascii path", QStringLiteral("/srv/Shots/a_B~1 |x.png"), 20},
        {"cjk and latin-1", QStringLiteral("/srv/截图3 ü.png"), 13},
        {"beyond 16 bits", QStringLiteral("/srv/📷.png"), 9},
        {"line end and tab", QStringLiteral("a\tb\n"), 4},
        {"control characters are skipped", QString(QStringLiteral("a")) + QChar(0x01) + QChar(0x7f) + QChar(0x85) + QStringLiteral("b"), 2},
        {"a lone surrogate is skipped", QString(QStringLiteral("a")) + QChar(0xd83d) + QStringLiteral("b"), 2},
        {"a lone surrogate is not the replacement character", QString(QStringLiteral("a")) + QChar(0xd83d) + QChar(0xfffd), 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto keymap = VirtualKeyboardKeymap::standard();
        ASSERT_NE(keymap, nullptr);
        EXPECT_EQ(keymap->bind(c.text), c.text.size());
        EXPECT_TRUE(keymap->holdsText());
        expectTypeable(*keymap, c.text);
        // No other key: a client compiles it on the road of the paste.
        const Compiled compiled = compile(*keymap);
        ASSERT_NE(compiled, nullptr);
        EXPECT_EQ(keysWithSymbols(compiled.get()), c.distinct);
        // The standard types and compatibility rules, without which XWayland takes no keymap.
        EXPECT_NE(xkb_keymap_mod_get_index(compiled.get(), "NumLock"), XKB_MOD_INVALID);
        EXPECT_TRUE(keymap->text().contains("type \"FOUR_LEVEL\""));
    }
}

TEST(VirtualKeyboardKeymap, KeepsEarlierKeysUntilUnboundAndStopsWhenNoKeyIsLeft)
{
    auto keymap = VirtualKeyboardKeymap::standard();
    ASSERT_NE(keymap, nullptr);
    const QByteArray standard = keymap->text();
    EXPECT_TRUE(standard.endsWith('\0'));
    EXPECT_FALSE(keymap->holdsText());
    // Room for a path's letters, digits and punctuation, and more.
    ASSERT_GE(keymap->textKeys(), 70);

    // A second text keeps the first one's keys: its typing may not be read yet.
    ASSERT_EQ(keymap->bind(u"截"), 1);
    const auto first = keymap->keycode({U'截'});
    ASSERT_EQ(keymap->bind(u"图截"), 2);
    EXPECT_EQ(keymap->keycode({U'截'}), first);
    expectTypeable(*keymap, u"截图");

    // Keys run out: the text is covered up to the first character without one.
    keymap->unbind();
    EXPECT_EQ(keymap->text(), standard);
    EXPECT_FALSE(keymap->keycode({U'截'}).has_value());
    const qsizetype keys = keymap->textKeys();
    const QString many = rareCharacters(keys + 3);
    EXPECT_EQ(keymap->bind(many), keys);
    expectTypeable(*keymap, QStringView(many).left(keys));
    EXPECT_EQ(keymap->bind(QStringView(many).mid(keys)), 0);

    // Freed again, the rest binds.
    keymap->unbind();
    EXPECT_EQ(keymap->bind(QStringView(many).mid(keys)), 3);
    expectTypeable(*keymap, QStringView(many).mid(keys));
}

// A compositor may bind a bare key by its code (sway's bindcode, or bindsym --to-code: Print,
// a media key, Super alone): the text's keys are never such keys.
TEST(VirtualKeyboardKeymap, ATextsKeysAreNoneThatACompositorBindsAlone)
{
    auto keymap = VirtualKeyboardKeymap::standard();
    ASSERT_NE(keymap, nullptr);
    static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const Compiled standard(xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_NE(standard, nullptr);
    const QString many = rareCharacters(keymap->textKeys());
    ASSERT_EQ(keymap->bind(many), many.size());
    for (const QChar c : many) {
        const quint32 code = keymap->keycode({c.unicode()}).value_or(0);
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(standard.get(), code, 0, 0, &syms) != 1)
            continue; // a key that carries nothing
        EXPECT_GE(xkb_keysym_to_utf32(syms[0]), 0x20u) << "keycode " << code;
        for (const xkb_keysym_t bare : {XKB_KEY_Print, XKB_KEY_Super_L, XKB_KEY_F1, XKB_KEY_Escape, XKB_KEY_KP_Add,
                                        XKB_KEY_XF86AudioMute, XKB_KEY_Control_L})
            EXPECT_NE(syms[0], bare) << "keycode " << code;
    }
}

TEST(VirtualKeyboardKeymap, NamesTheChordKeysAndModifiersOfTheStandardKeymap)
{
    auto keymap = VirtualKeyboardKeymap::standard();
    ASSERT_NE(keymap, nullptr);
    ASSERT_EQ(keymap->bind(u"截v"), 2);
    // A text's keys leave the chord's alone.
    const auto v = keymap->keycodeOfKeysym(XKB_KEY_v);
    ASSERT_TRUE(v.has_value());
    static xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    const Compiled standard(xkb_keymap_new_from_string(context, keymap->standardText().constData(), XKB_KEYMAP_FORMAT_TEXT_V1,
                                                       XKB_KEYMAP_COMPILE_NO_FLAGS));
    ASSERT_NE(standard, nullptr);
    const xkb_keysym_t* syms = nullptr;
    ASSERT_EQ(xkb_keymap_key_get_syms_by_level(standard.get(), *v, 0, 0, &syms), 1);
    EXPECT_EQ(syms[0], xkb_keysym_t(XKB_KEY_v));
    EXPECT_FALSE(keymap->keycodeOfKeysym(XKB_KEY_V).has_value()) << "only unshifted keys make a chord";
    for (const char* name : {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT, XKB_MOD_NAME_LOGO})
        EXPECT_NE(keymap->mask(name), 0u) << name;
    EXPECT_EQ(keymap->mask("NoSuchModifier"), 0u);
}

} // namespace
