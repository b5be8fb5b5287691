#include "Platform/Linux/Wayland/VirtualKeyboardKeymap.h"

#include "Platform/Linux/Wayland/XkbKeysym.h"

#include <xkbcommon/xkbcommon.h>

#include <algorithm>

namespace {

// XWayland drops keys above the X11 range.
constexpr xkb_keycode_t highestKeycode = 255;
constexpr xkb_keycode_t lowestKeycode = 8;
// Above the evdev code 0, KEY_RESERVED, which some stacks drop.
constexpr xkb_keycode_t firstSpareKeycode = 9;

quint32 maskOf(xkb_keymap* keymap, const char* name)
{
    const xkb_mod_index_t index = xkb_keymap_mod_get_index(keymap, name);
    return index == XKB_MOD_INVALID ? 0 : quint32(1) << index;
}

// The single keysym on a key's first level; 0 for none or several.
xkb_keysym_t firstLevel(xkb_keymap* keymap, xkb_keycode_t code)
{
    const xkb_keysym_t* syms = nullptr;
    return xkb_keymap_key_get_syms_by_level(keymap, code, 0, 0, &syms) == 1 ? syms[0] : 0;
}

bool printable(xkb_keysym_t sym)
{
    return xkb_keysym_to_utf32(sym) >= 0x20 && !(sym >= XKB_KEY_KP_Space && sym <= XKB_KEY_KP_Equal);
}

// The keys a character may take: first those that carry nothing, then those whose first level
// is a printable character. The others (modifiers, function, media and keypad keys) are what a
// compositor may bind alone, by their code.
QList<quint32> spareKeys(xkb_keymap* keymap)
{
    QList<quint32> empty, printing;
    const xkb_keycode_t first = std::max(firstSpareKeycode, xkb_keymap_min_keycode(keymap));
    const xkb_keycode_t last = std::min(highestKeycode, xkb_keymap_max_keycode(keymap));
    for (xkb_keycode_t code = first; code <= last; ++code) {
        if (xkb_keymap_num_layouts_for_key(keymap, code) == 0)
            empty << code;
        else if (printable(firstLevel(keymap, code)))
            printing << code;
    }
    return empty + printing;
}

// Each keysym's key on the first level, the lowest keycode first.
QHash<quint32, quint32> firstLevelKeys(xkb_keymap* keymap)
{
    QHash<quint32, quint32> keys;
    const xkb_keycode_t last = std::min(highestKeycode, xkb_keymap_max_keycode(keymap));
    for (xkb_keycode_t code = std::max(lowestKeycode, xkb_keymap_min_keycode(keymap)); code <= last; ++code) {
        if (const xkb_keysym_t sym = firstLevel(keymap, code); sym != 0 && !keys.contains(sym))
            keys.insert(sym, code);
    }
    return keys;
}

// A section of xkbcommon's keymap text with its closing line, where a section's end is the only
// "};" at the start of a line; empty when there is none.
QByteArray section(const QByteArray& text, const char* name)
{
    const qsizetype start = text.indexOf(QByteArray(name) + ' ');
    const qsizetype end = start < 0 ? -1 : text.indexOf("\n};\n", start);
    return end < 0 ? QByteArray() : text.mid(start, end + 4 - start) + '\n';
}

QByteArray keymapText(xkb_keymap* keymap)
{
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    if (text == nullptr)
        return {};
    QByteArray bytes(text);
    free(text);
    return bytes + '\0';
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
    if (keymap->standardText_.isEmpty())
        return nullptr;
    const QByteArray types = section(keymap->standardText_, "xkb_types");
    const QByteArray compatibility = section(keymap->standardText_, "xkb_compatibility");
    if (types.isEmpty() || compatibility.isEmpty())
        return nullptr;
    keymap->typesAndCompatibility_ = types + compatibility;
    keymap->spare_ = spareKeys(keymap->standard_);
    keymap->standardKeys_ = firstLevelKeys(keymap->standard_);
    return keymap;
}

VirtualKeyboardKeymap::~VirtualKeyboardKeymap()
{
    xkb_keymap_unref(standard_);
    xkb_context_unref(context_);
}

void VirtualKeyboardKeymap::rebuild()
{
    QByteArray names, symbols;
    for (const auto& [code, sym] : bound_) {
        // Key names are at most four characters.
        const QByteArray name = QByteArrayLiteral("Y") + QByteArray::number(code).rightJustified(3, '0');
        char symName[64] = {};
        xkb_keysym_get_name(sym, symName, sizeof symName);
        names += "\t<" + name + "> = " + QByteArray::number(code) + ";\n";
        symbols += "\tkey <" + name + "> { [ " + QByteArray(symName) + " ] };\n";
    }
    text_ = "xkb_keymap {\nxkb_keycodes \"yendar\" {\n\tminimum = " + QByteArray::number(lowestKeycode) +
            ";\n\tmaximum = " + QByteArray::number(highestKeycode) + ";\n" + names + "};\n\n" + typesAndCompatibility_ +
            "xkb_symbols \"yendar\" {\n" + symbols + "};\n\n};\n" + '\0';
}

qsizetype VirtualKeyboardKeymap::bind(QStringView text)
{
    const qsizetype before = bound_.size();
    qsizetype at = 0;
    while (at < text.size()) {
        const TypedCharacter c = TypedCharacter::at(text, at);
        const quint32 sym = XkbKeysym::of(c);
        if (sym != 0 && !boundKeys_.contains(sym)) {
            if (bound_.size() == spare_.size())
                break;
            const quint32 code = spare_.at(bound_.size());
            bound_.append({code, sym});
            boundKeys_.insert(sym, code);
        }
        at += c.length;
    }
    if (bound_.size() != before)
        rebuild();
    return at;
}

void VirtualKeyboardKeymap::unbind()
{
    bound_.clear();
    boundKeys_.clear();
    text_.clear();
}

std::optional<quint32> VirtualKeyboardKeymap::keycode(const TypedCharacter& c) const
{
    if (c.key() == TypedCharacter::Key::none)
        return std::nullopt;
    const auto found = boundKeys_.constFind(XkbKeysym::of(c));
    if (found == boundKeys_.cend())
        return std::nullopt;
    return *found;
}

quint32 VirtualKeyboardKeymap::mask(const char* name) const
{
    return maskOf(standard_, name);
}

std::optional<quint32> VirtualKeyboardKeymap::keycodeOfKeysym(quint32 keysym) const
{
    const auto found = standardKeys_.constFind(keysym);
    if (found == standardKeys_.cend())
        return std::nullopt;
    return *found;
}
