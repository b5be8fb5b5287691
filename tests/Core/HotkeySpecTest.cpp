/*
 * Pins how a hotkey moves between its forms: the stored glyph text such as ⌥⌘3, the pair of
 * modifier mask and key code, and the names shown to people such as Alt+Super+3. parse turns
 * stored text into a HotkeySpec or refuses it with nullopt, from builds the glyph text out of a Qt
 * key press, and linuxText spells the glyphs out. The keyCodes table ties key names to codes in
 * both directions. effectivePaste and effectivePanel replace a refused setting with the default of
 * their slot.
 */
#include "Core/HotkeySpec.h"

#include "fixtures/QtPrinters.h"

#include <QSet>

#include <gtest/gtest.h>

// Found by argument-dependent lookup, so it lives beside HotkeySpec.
static void PrintTo(const HotkeySpec& spec, std::ostream* os)
{
    *os << "{0x" << std::hex << spec.modifiers << std::dec << ", " << spec.keyCode << ", \""
        << spec.display.toStdString() << "\"}";
}

namespace {

// Returns an optional so that a table row can hold it next to nullopt and EXPECT_EQ can compare it
// directly with the result of parse.
std::optional<HotkeySpec> spec(quint32 modifiers, quint32 keyCode, const QString& display)
{
    return HotkeySpec{modifiers, keyCode, display};
}

} // namespace

TEST(HotkeySpecTest, Parse)
{
    struct Case {
        QString text;
        std::optional<HotkeySpec> expected;
    };
    // The expected mask is the OR of one bit per kind of glyph: ⌘ 0x100, ⇧ 0x200, ⌥ 0x800, ⌃
    // 0x1000. So ⌥⌘ gives 0x900 and all four give 0x1b00. A repeated glyph adds no bit, which is
    // why ⌘⌘3 has mask 0x100, while its display keeps both glyphs.
    const Case cases[] = {
        {" ⌥⌘3 ", spec(0x900, 20, "⌥⌘3")},
        // Glyph order kept, key upper-cased.
        {"⌘⌥a", spec(0x900, 0, "⌘⌥A")},
        {"⌥⌘f12", spec(0x900, 111, "⌥⌘F12")},
        {"⌃⌥⇧⌘K", spec(0x1b00, 40, "⌃⌥⇧⌘K")},
        {"⇧⌘3", spec(0x300, 20, "⇧⌘3")},
        {"⌘⌘3", spec(0x100, 20, "⌘⌘3")},
        {"⌃F1", spec(0x1000, 122, "⌃F1")},
        {"⌥5", spec(0x800, 23, "⌥5")},
        // Shift alone, or no modifier, is not a hotkey.
        {"⇧3", std::nullopt},
        {"3", std::nullopt},
        {"⌘", std::nullopt},
        {"", std::nullopt},
        {"⇧⇧A", std::nullopt},
        // Nothing may stand between the glyphs and the key, or after the key.
        {"⌘ 3", std::nullopt},
        {"⌘3⌥", std::nullopt},
        {"⌘33", std::nullopt},
        // Keys outside the table.
        {"⌘F13", std::nullopt},
        {"⌘Space", std::nullopt},
        {"⌘,", std::nullopt},
        {"⌘Escape", std::nullopt},
        {"⌘Return", std::nullopt},
        {"⌘F0", std::nullopt},
        {"⌘KP_1", std::nullopt},
        {"⌘ä", std::nullopt},
        // The names people read are not the stored form.
        {"Alt+Super+3", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeySpec::parse(c.text), c.expected) << c.text.toStdString();
}

TEST(HotkeySpecTest, BlanksOfEveryKindAreTrimmedButNotLineBreaks)
{
    const QString blanks[] = {
        " ", "\t", QString(QChar(0x00a0)), QString(QChar(0x2003)), QString(QChar(0x202f)),
        QString(QChar(0x3000)), QString(QChar(0x1680)), " \t\u3000",
    };
    for (const QString& blank : blanks) {
        EXPECT_EQ(HotkeySpec::parse(blank + "⌥⌘3" + blank), spec(0x900, 20, "⌥⌘3"));
        EXPECT_EQ(HotkeySpec::parse(blank + "⌥⌘3"), spec(0x900, 20, "⌥⌘3"));
    }
    const QString notBlanks[] = {
        "\n", "\r\n", "\r", "\v", "\f", QString(QChar(0x2028)), QString(QChar(0x2029)), QString(QChar(0x200b)),
        QString(QChar(0xfeff)),
    };
    // One such character on either side is enough to refuse the text. The message prints its code,
    // because the character itself would be invisible in the test output.
    for (const QString& other : notBlanks) {
        EXPECT_EQ(HotkeySpec::parse("⌥⌘3" + other), std::nullopt) << int(other.at(0).unicode());
        EXPECT_EQ(HotkeySpec::parse(other + "⌥⌘3"), std::nullopt) << int(other.at(0).unicode());
    }
    // A trailing line feed after trailing blanks is still a line feed.
    EXPECT_EQ(HotkeySpec::parse("⌥⌘3 \n"), std::nullopt);
}

TEST(HotkeySpecTest, KeyCodeTable)
{
    EXPECT_EQ(HotkeySpec::keyCodes.size(), 48u);
    // Sets drop duplicates, so sizes of 48 after the loop prove that no two entries share a code
    // or a name.
    QSet<quint32> codes;
    QSet<QString> names;
    for (const HotkeySpec::KeyName& key : HotkeySpec::keyCodes) {
        codes.insert(key.code);
        names.insert(key.name.toString());
        // Every name parses with a modifier and reads back as itself.
        const auto parsed = HotkeySpec::parse("⌘" + key.name.toString().toLower());
        // Must be an ASSERT: the next line dereferences parsed, which is undefined on an empty
        // optional.
        ASSERT_TRUE(parsed) << key.name.toString().toStdString();
        EXPECT_EQ(parsed->keyCode, key.code);
        EXPECT_EQ(HotkeySpec::keyName(key.code), key.name);
    }
    EXPECT_EQ(codes.size(), 48);
    EXPECT_EQ(names.size(), 48);
    // Codes follow neither the alphabet nor the digits: 5 is 23 but 6 is 22, and F5 is 96 but F1
    // is 122. They have to be looked up and cannot be computed from the name.
    const std::pair<QString, quint32> telling[] = {
        {"A", 0}, {"S", 1}, {"1", 18}, {"5", 23}, {"6", 22}, {"0", 29}, {"M", 46}, {"F1", 122}, {"F5", 96}, {"F12", 111},
    };
    for (const auto& [name, code] : telling)
        EXPECT_EQ(HotkeySpec::parse("⌘" + name)->keyCode, code) << name.toStdString();
    EXPECT_EQ(HotkeySpec::keyCodes.front().name, u"1");
    EXPECT_EQ(HotkeySpec::keyCodes[10].name, u"A");
    EXPECT_EQ(HotkeySpec::keyCodes.back().name, u"F12");
    EXPECT_EQ(HotkeySpec::keyName(53), std::nullopt); // Escape
}

TEST(HotkeySpecTest, FromKeyPress)
{
    struct Case {
        Qt::KeyboardModifiers modifiers;
        quint32 keyCode;
        std::optional<QString> expected;
    };
    // ControlModifier stands for ⌃ and MetaModifier for ⌘. Alt and Meta with code 20 therefore
    // give ⌥⌘3. The same rule as in parse holds here: Shift alone, or no hotkey modifier, gives
    // nullopt.
    const Case cases[] = {
        // Always in the order Control, Alt, Shift, Super.
        {Qt::MetaModifier | Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier, 40, "⌃⌥⇧⌘K"},
        {Qt::AltModifier | Qt::MetaModifier, 20, "⌥⌘3"},
        {Qt::ShiftModifier, 20, std::nullopt},
        {Qt::NoModifier, 0, std::nullopt},
        {Qt::MetaModifier, 53, std::nullopt}, // Escape has no name
        // Modifiers that are not hotkey modifiers are ignored.
        {Qt::MetaModifier | Qt::KeypadModifier, 96, "⌘F5"},
        {Qt::ControlModifier | Qt::GroupSwitchModifier, 0, "⌃A"},
        {Qt::KeypadModifier, 18, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HotkeySpec::from(c.modifiers, c.keyCode), c.expected) << c.keyCode;
}

TEST(HotkeySpecTest, InvalidSettingMeansTheDefaultOfItsSlot)
{
    // The same refused text gives a different hotkey for each slot, so the two functions cannot be
    // swapped.
    EXPECT_EQ(HotkeySpec::effectivePaste("⇧3").display, "⌥⌘3");
    EXPECT_EQ(HotkeySpec::effectivePanel("⇧3").display, "⌥⌘4");
    EXPECT_EQ(HotkeySpec::effectivePaste("").display, "⌥⌘3");
    EXPECT_EQ(HotkeySpec::effectivePanel("⌥⌘4\n").display, "⌥⌘4");
    // A valid setting comes back in its cleaned form, with blanks trimmed and the key upper-cased.
    EXPECT_EQ(HotkeySpec::effectivePaste(" ⌃⌥p ").display, "⌃⌥P");
    EXPECT_EQ(HotkeySpec::effectivePanel("⌃⌥p").display, "⌃⌥P");
}

TEST(HotkeySpecTest, LinuxNames)
{
    // The text is translated glyph by glyph, keeping order and repeats, and it need not be a
    // complete hotkey: ⌥⌘ has no key and still becomes Alt+Super.
    const std::pair<QString, QString> cases[] = {
        {"⌥⌘3", "Alt+Super+3"},
        {"⌃⇧F5", "Ctrl+Shift+F5"},
        {"⌘⌥A", "Super+Alt+A"},
        {"⌃⌥⇧⌘K", "Ctrl+Alt+Shift+Super+K"},
        {"⌘⌘3", "Super+Super+3"},
        {"⌥⌘", "Alt+Super"},
    };
    for (const auto& [written, shown] : cases)
        EXPECT_EQ(HotkeySpec::linuxText(written), shown);
    EXPECT_EQ(HotkeySpec::parse(" ⌥⌘f12")->linuxText(), "Alt+Super+F12");
}
