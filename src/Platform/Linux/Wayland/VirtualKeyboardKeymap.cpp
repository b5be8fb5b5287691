#include "Platform/Linux/Wayland/VirtualKeyboardKeymap.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace {

// XWayland drops keys above the X11 range.
constexpr xkb_keycode_t highestKeycode = 255;
constexpr xkb_keycode_t lowestKeycode = 8;

// The code point starting at `at`, and its length in UTF-16 units; a lone surrogate is one unit.
std::pair<char32_t, qsizetype> codePointAt(QStringView text, qsizetype at)
{
    const QChar c = text.at(at);
    if (c.isHighSurrogate() && at + 1 < text.size() && text.at(at + 1).isLowSurrogate())
        return {QChar::surrogateToUcs4(c, text.at(at + 1)), 2};
    return {c.unicode(), 1};
}

quint32 maskOf(xkb_keymap* keymap, const char* name)
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : quint32(1) << index;
}

// Inserts `lines` before the closing "};" of the named section of xkbcommon's keymap text,
// where a section's end is the only "};" at the start of a line.
bool insertIntoSection(QByteArray& text, const char* section, const QByteArray& lines)
{
    const qsizetype start = text.indexOf(section);
    const qsizetype end = start < 0 ? -1 : text.indexOf("\n};\n", start);
    if (end < 0)
        return false;
    text.insert(end + 1, lines);
    return true;
}

// What each keysym's key is: the first level of any key before the second, the second only
// where Shift reaches it; single keysyms only.
QHash<quint32, VirtualKeyboardKeymap::Key> keysOf(xkb_keymap* keymap, quint32 shiftMask)
{
    QHash<quint32, VirtualKeyboardKeymap::Key> keys;
    xkb_state* shifted = xkb_state_new(keymap);
    xkb_state_update_mask(shifted, shiftMask, 0, 0, 0, 0, 0);
    const xkb_keycode_t first = std::max(lowestKeycode, xkb_keymap_min_keycode(keymap));
    const xkb_keycode_t last = std::min(highestKeycode, xkb_keymap_max_keycode(keymap));
    for (xkb_level_index_t level = 0; level < 2; ++level) {
        for (xkb_keycode_t code = first; code <= last; ++code) {
            const xkb_keysym_t* syms = nullptr;
            if (xkb_keymap_key_get_syms_by_level(keymap, code, 0, level, &syms) != 1 || keys.contains(syms[0]))
                continue;
            if (level == 1 && xkb_state_key_get_level(shifted, code, 0) != 1)
                continue;
            keys.insert(syms[0], VirtualKeyboardKeymap::Key{code, level == 1});
        }
    }
    xkb_state_unref(shifted);
    return keys;
}

QByteArray keymapText(xkb_keymap* keymap)
{
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr)
        return {};
    QByteArray bytes(text);
    free(text);
    return bytes;
}

} // namespace

std::unique_ptr<VirtualKeyboardKeymap> VirtualKeyboardKeymap::standard()
{
    std::unique_ptr<VirtualKeyboardKeymap> keymap(new VirtualKeyboardKeymap);
    keymap->context_ = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    if (keymap->context_ == nullptr)
        return nullptr;
    keymap->standard_ = xkb_keymap_new_from_names(keymap->context_, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS);
    if (keymap->standard_ == nullptr)
        return nullptr;
    keymap->standardText_ = keymapText(keymap->standard_);
    QByteArray sections = keymap->standardText_;
    if (!insertIntoSection(sections, "xkb_keycodes", {}) || !insertIntoSection(sections, "xkb_symbols", {}))
        return nullptr;
    keymap->shiftMask_ = maskOf(keymap->standard_, XKB_MOD_NAME_SHIFT);
    const xkb_keycode_t first = std::max(lowestKeycode, xkb_keymap_min_keycode(keymap->standard_));
    const xkb_keycode_t last = std::min(highestKeycode, xkb_keymap_max_keycode(keymap->standard_));
    for (xkb_keycode_t code = first; code <= last; ++code) {
        if (xkb_keymap_num_layouts_for_key(keymap->standard_, code) == 0)
            keymap->free_ << code;
    }
    keymap->standardKeys_ = keysOf(keymap->standard_, keymap->shiftMask_);
    keymap->unbind();
    return keymap;
}

VirtualKeyboardKeymap::~VirtualKeyboardKeymap()
{
    xkb_keymap_unref(standard_);
    xkb_context_unref(context_);
}

quint32 VirtualKeyboardKeymap::keysymFor(char32_t c)
{
    if (c == U'\n' || c == U'\r')
        return XKB_KEY_Return;
    if (c == U'\t')
        return XKB_KEY_Tab;
    if (c < 0x20 || c == 0x7f || (c >= 0x80 && c < 0xa0) || (c >= 0xd800 && c <= 0xdfff) || c > 0x10ffff)
        return 0;
    return xkb_utf32_to_keysym(c);
}

void VirtualKeyboardKeymap::rebuild()
{
    keys_ = standardKeys_;
    QByteArray names, symbols;
    for (const auto& [code, sym] : bound_) {
        QByteArray name(xkb_keymap_key_get_name(standard_, code));
        if (name.isEmpty()) {
            // A keycode the standard keymap does not name gets a name of its own, in the four
            // characters X11 allows.
            name = QByteArrayLiteral("Y") + QByteArray::number(code).rightJustified(3, '0');
            names += "\t<" + name + "> = " + QByteArray::number(code) + ";\n";
        }
        char symName[64] = {};
        xkb_keysym_get_name(sym, symName, sizeof symName);
        symbols += "\tkey <" + name + "> { [ " + QByteArray(symName) + " ] };\n";
        keys_.insert(sym, Key{code, false});
    }
    text_ = standardText_;
    insertIntoSection(text_, "xkb_symbols", symbols);
    insertIntoSection(text_, "xkb_keycodes", names);
    text_ += '\0';
}

qsizetype VirtualKeyboardKeymap::bind(QStringView text)
{
    const qsizetype before = bound_.size();
    qsizetype at = 0;
    while (at < text.size()) {
        const auto [c, length] = codePointAt(text, at);
        const quint32 sym = keysymFor(c);
        if (sym != 0 && !keys_.contains(sym)) {
            if (bound_.size() == free_.size())
                break;
            bound_.append({free_.at(bound_.size()), sym});
            keys_.insert(sym, Key{bound_.last().first, false});
        }
        at += length;
    }
    if (bound_.size() != before)
        rebuild();
    return at;
}

void VirtualKeyboardKeymap::unbind()
{
    bound_.clear();
    rebuild();
}

std::optional<VirtualKeyboardKeymap::Key> VirtualKeyboardKeymap::key(char32_t c) const
{
    const auto found = keys_.constFind(keysymFor(c));
    if (found == keys_.cend())
        return std::nullopt;
    return *found;
}

quint32 VirtualKeyboardKeymap::mask(const char* name) const
{
    return maskOf(standard_, name);
}

std::optional<VirtualKeyboardKeymap::Key> VirtualKeyboardKeymap::keyOfKeysym(quint32 keysym) const
{
    const auto found = keys_.constFind(keysym);
    if (found == keys_.cend() || found->shift)
        return std::nullopt;
    return *found;
}
