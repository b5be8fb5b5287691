#pragma once

#include <QString>
#include <QStringView>
#include <Qt>

#include <array>
#include <optional>

// A global hotkey in its written form, as settings.json, the logs and the key recorder keep
// it: modifier glyphs (⌃ ⌥ ⇧ ⌘, any order, repeats allowed) directly followed by one key name,
// e.g. "⌥⌘3". The masks and key codes are those the stored form was defined with; the platform
// layer maps them onto its own keyboard (⌃ Control, ⌥ Alt, ⇧ Shift, ⌘ Super).
struct HotkeySpec {
    static constexpr quint32 controlMask = 0x1000;
    static constexpr quint32 optionMask = 0x800;
    static constexpr quint32 shiftMask = 0x200;
    static constexpr quint32 commandMask = 0x100;
    // A hotkey needs Control, Option or Command; Shift alone is not enough.
    static constexpr quint32 requiredMask = controlMask | optionMask | commandMask;

    static constexpr QStringView defaultPaste = u"⌥⌘3";
    static constexpr QStringView defaultPanel = u"⌥⌘4";

    struct KeyName {
        QStringView name;
        quint32 code;
    };
    // The only keys a hotkey can use, with their virtual key codes (ANSI layout), in this
    // order. The codes are unique.
    static constexpr std::array<KeyName, 48> keyCodes{{
        {u"1", 18},   {u"2", 19},   {u"3", 20},   {u"4", 21},   {u"5", 23},   {u"6", 22},
        {u"7", 26},   {u"8", 28},   {u"9", 25},   {u"0", 29},   {u"A", 0},    {u"S", 1},
        {u"D", 2},    {u"F", 3},    {u"H", 4},    {u"G", 5},    {u"Z", 6},    {u"X", 7},
        {u"C", 8},    {u"V", 9},    {u"B", 11},   {u"Q", 12},   {u"W", 13},   {u"E", 14},
        {u"R", 15},   {u"Y", 16},   {u"T", 17},   {u"O", 31},   {u"U", 32},   {u"I", 34},
        {u"P", 35},   {u"L", 37},   {u"J", 38},   {u"K", 40},   {u"N", 45},   {u"M", 46},
        {u"F1", 122}, {u"F2", 120}, {u"F3", 99},  {u"F4", 118}, {u"F5", 96},  {u"F6", 97},
        {u"F7", 98},  {u"F8", 100}, {u"F9", 101}, {u"F10", 109}, {u"F11", 103}, {u"F12", 111},
    }};

    quint32 modifiers = 0; // OR of the masks of the glyphs present
    quint32 keyCode = 0;
    QString display;       // the glyphs as written, then the upper-cased key name

    bool operator==(const HotkeySpec&) const = default;
    // The same key combination, however its glyphs are written ("⌥⌘3" and "⌘⌥3").
    bool sameKeys(const HotkeySpec& other) const { return modifiers == other.modifiers && keyCode == other.keyCode; }

    // Nothing when the text is not a hotkey. Blanks at both ends are allowed; a line break is
    // not a blank, so it makes the text invalid.
    static std::optional<HotkeySpec> parse(const QString& text);

    // The written form of a key press in the recorder: the held modifiers in the order ⌃ ⌥ ⇧ ⌘
    // (Ctrl, Alt, Shift, Meta, which is Super), then the key's name. Nothing when the key has
    // no name or no Control, Alt or Super is held. Other modifiers are ignored.
    static std::optional<QString> from(Qt::KeyboardModifiers modifiers, quint32 keyCode);

    // The key name of a code, or nothing for a key outside the table.
    static std::optional<QStringView> keyName(quint32 code);

    // The hotkey in force for a stored text: the text when it parses, else the default.
    static HotkeySpec effectivePaste(const QString& text);
    static HotkeySpec effectivePanel(const QString& text);

    // The one way a hotkey is shown to people on Linux: each leading glyph becomes its key's
    // name ("⌃" Ctrl, "⌥" Alt, "⇧" Shift, "⌘" Super), joined with the rest by "+":
    // "⌥⌘3" reads "Alt+Super+3".
    static QString linuxText(const QString& written);
    QString linuxText() const { return linuxText(display); }
};
