#include "Platform/Linux/Wayland/VirtualKeyboardKeymap.h"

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

// Every typeable character of text has a key in the compiled keymap, within the X11 keycodes,
// that gives it on its level.
void expectTypeable(const VirtualKeyboardKeymap& keymap, QStringView text)
{
    const Compiled compiled = compile(keymap);
    ASSERT_NE(compiled, nullptr);
    for (const char32_t c : text.toUcs4()) {
        const quint32 sym = VirtualKeyboardKeymap::keysymFor(c);
        if (sym == 0 || c == 0xfffd)
            continue;
        const auto key = keymap.key(c);
        ASSERT_TRUE(key.has_value()) << "U+" << std::hex << quint32(c);
        EXPECT_LE(key->keycode, 255u);
        const xkb_keysym_t* syms = nullptr;
        ASSERT_EQ(xkb_keymap_key_get_syms_by_level(compiled.get(), key->keycode, 0, key->shift ? 1 : 0, &syms), 1);
        EXPECT_EQ(syms[0], sym) << "U+" << std::hex << quint32(c);
    }
}

// Distinct characters no standard layout has, as many as asked.
QString rareCharacters(qsizetype count)
{
    QString text;
    for (qsizetype i = 0; i < count; ++i)
        text += QChar(char16_t(0x4e00 + i));
    return text;
}

TEST(VirtualKeyboardKeymap, BindsWhatTheStandardKeymapLacksOnFreeKeys)
{
    struct Case {
        const char* name;
        QString text;
        bool extends;
    };
    const QList<Case> cases{
        {"ascii path", QStringLiteral("/srv/Shots/a_B~1 |x.png"), false},
        {"cjk and latin-1", QStringLiteral("/srv/截图3 ü.png"), true},
        {"beyond 16 bits", QStringLiteral("/srv/📷.png"), true},
        {"line end and tab", QStringLiteral("a\tb\n"), false},
        {"control characters are skipped", QString(QStringLiteral("a")) + QChar(0x01) + QChar(0x7f) + QChar(0x85) + QStringLiteral("b"), false},
        {"a lone surrogate is skipped", QString(QStringLiteral("a")) + QChar(0xd83d) + QStringLiteral("b"), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto keymap = VirtualKeyboardKeymap::standard();
        ASSERT_NE(keymap, nullptr);
        EXPECT_EQ(keymap->bind(c.text), c.text.size());
        EXPECT_EQ(keymap->extended(), c.extends);
        expectTypeable(*keymap, c.text);
    }
}

TEST(VirtualKeyboardKeymap, KeepsEarlierKeysUntilUnboundAndStopsWhenNoKeyIsFree)
{
    auto keymap = VirtualKeyboardKeymap::standard();
    ASSERT_NE(keymap, nullptr);
    const QByteArray standard = keymap->text();
    ASSERT_GT(keymap->freeKeys(), 2);

    // A second text keeps the first one's keys: its typing may not be read yet.
    ASSERT_EQ(keymap->bind(u"截"), 1);
    const auto first = keymap->key(U'截');
    ASSERT_EQ(keymap->bind(u"图截"), 2);
    EXPECT_EQ(keymap->key(U'截'), first);
    expectTypeable(*keymap, u"截图");

    // Free keys run out: the text is covered up to the first character without one.
    keymap->unbind();
    EXPECT_EQ(keymap->text(), standard);
    EXPECT_FALSE(keymap->key(U'截').has_value());
    const QString many = rareCharacters(keymap->freeKeys() + 3);
    EXPECT_EQ(keymap->bind(many), keymap->freeKeys());
    expectTypeable(*keymap, QStringView(many).left(keymap->freeKeys()));
    EXPECT_EQ(keymap->bind(QStringView(many).mid(keymap->freeKeys())), 0);

    // Freed again, the rest binds.
    keymap->unbind();
    EXPECT_EQ(keymap->bind(QStringView(many).mid(keymap->freeKeys())), 3);
    expectTypeable(*keymap, QStringView(many).mid(keymap->freeKeys()));
}

TEST(VirtualKeyboardKeymap, NamesTheChordKeysAndModifiers)
{
    auto keymap = VirtualKeyboardKeymap::standard();
    ASSERT_NE(keymap, nullptr);
    const auto v = keymap->keyOfKeysym(XKB_KEY_v);
    ASSERT_TRUE(v.has_value());
    EXPECT_FALSE(v->shift);
    EXPECT_FALSE(keymap->keyOfKeysym(XKB_KEY_V).has_value()) << "only unshifted keys make a chord";
    for (const char* name : {XKB_MOD_NAME_SHIFT, XKB_MOD_NAME_CTRL, XKB_MOD_NAME_ALT, XKB_MOD_NAME_LOGO})
        EXPECT_NE(keymap->mask(name), 0u) << name;
    EXPECT_EQ(keymap->mask("NoSuchModifier"), 0u);
    EXPECT_EQ(keymap->shiftMask(), keymap->mask(XKB_MOD_NAME_SHIFT));
}

} // namespace
