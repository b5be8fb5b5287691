/*
 * Turns written hotkeys into masks and key codes and back. parse() is the one judge of validity:
 * from() builds a text and passes it through parse(), and the effective functions use a default
 * when parse() refuses.
 */
#include "Core/HotkeySpec.h"

#include "Core/Blanks.h"

#include <QStringList>

namespace {

struct Glyph {
    char16_t glyph;
    quint32 mask;
    const char* linuxName;
};

constexpr Glyph glyphs[] = {
    {u'⌃', HotkeySpec::controlMask, "Ctrl"},
    {u'⌥', HotkeySpec::optionMask, "Alt"},
    {u'⇧', HotkeySpec::shiftMask, "Shift"},
    {u'⌘', HotkeySpec::commandMask, "Super"},
};

const Glyph* glyphOf(QChar c)
{
    for (const Glyph& g : glyphs) {
        if (c.unicode() == g.glyph)
            return &g;
    }
    return nullptr;
}

std::optional<quint32> codeOf(const QString& name)
{
    for (const HotkeySpec::KeyName& key : HotkeySpec::keyCodes) {
        if (key.name == name)
            return key.code;
    }
    // Zero can't signal a miss, because it is the code of the key A.
    return std::nullopt;
}

} // namespace

std::optional<HotkeySpec> HotkeySpec::parse(const QString& text)
{
    const QString trimmed = Blanks::trim(text);
    quint32 mask = 0;
    qsizetype at = 0;
    while (at < trimmed.size()) {
        const Glyph* glyph = glyphOf(trimmed.at(at));
        if (glyph == nullptr)
            break;
        mask |= glyph->mask;
        ++at;
    }
    // "⌥⌘3" stops at index 2 with mask 0x800 | 0x100 = 0x900 and leaves "3", code 20. Upper-casing
    // lets "⌘a" match; a blank between glyph and name stays and fails the lookup.
    const QString name = trimmed.mid(at).toUpper();
    const std::optional<quint32> code = codeOf(name);
    // "⇧A" has mask 0x200, which shares no bit with requiredMask, so it is refused.
    if (!code || (mask & requiredMask) == 0)
        return std::nullopt;
    return HotkeySpec{mask, *code, trimmed.left(at) + name};
}

std::optional<QString> HotkeySpec::from(Qt::KeyboardModifiers modifiers, quint32 keyCode)
{
    QString text;
    if (modifiers & Qt::ControlModifier)
        text += u'⌃';
    if (modifiers & Qt::AltModifier)
        text += u'⌥';
    if (modifiers & Qt::ShiftModifier)
        text += u'⇧';
    if (modifiers & Qt::MetaModifier)
        text += u'⌘';
    const std::optional<QStringView> name = keyName(keyCode);
    if (!name)
        return std::nullopt;
    text += *name;
    // The key name is known by now, so this refuses only a press without Control, Alt or Super.
    if (!parse(text))
        return std::nullopt;
    return text;
}

std::optional<QStringView> HotkeySpec::keyName(quint32 code)
{
    for (const KeyName& key : keyCodes) {
        if (key.code == code)
            return key.name;
    }
    return std::nullopt;
}

HotkeySpec HotkeySpec::effectivePaste(const QString& text)
{
    if (std::optional<HotkeySpec> spec = parse(text))
        return *spec;
    // Dereferenced unchecked: the default itself must parse, so it needs a listed key and a
    // required modifier.
    return *parse(defaultPaste.toString());
}

HotkeySpec HotkeySpec::effectivePanel(const QString& text)
{
    if (std::optional<HotkeySpec> spec = parse(text))
        return *spec;
    return *parse(defaultPanel.toString());
}

QString HotkeySpec::linuxText(const QString& written)
{
    QStringList parts;
    qsizetype at = 0;
    while (at < written.size()) {
        const Glyph* glyph = glyphOf(written.at(at));
        if (glyph == nullptr)
            break;
        parts << QLatin1String(glyph->linuxName);
        ++at;
    }
    // Text after the glyphs is passed on unchecked; glyphs alone give no trailing "+".
    if (at < written.size())
        parts << written.mid(at);
    return parts.join(QLatin1Char('+'));
}
