#include "Platform/Linux/X11/X11KeyInjector.h"

#include "Core/TypedCharacter.h"

#include "Platform/Linux/X11/XConnection.h"
#include "Platform/Linux/X11/XModifiers.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <algorithm>
#include <vector>

namespace {

constexpr KeySym untypeable = NoSymbol;

// The keysym that types a character. Latin-1 has its own keysyms; everything else the Unicode
// range 0x01000000 + code point, which Xlib turns back into the character.
KeySym keysymFor(const TypedCharacter& c)
{
    switch (c.key()) {
    case TypedCharacter::Key::returnKey:
        return XK_Return;
    case TypedCharacter::Key::tab:
        return XK_Tab;
    case TypedCharacter::Key::none:
        return untypeable;
    case TypedCharacter::Key::character:
        break;
    }
    if (c.codePoint < 0x100)
        return KeySym(c.codePoint);
    return KeySym(0x01000000u | c.codePoint);
}

bool keyDown(const char keys[32], unsigned keycode)
{
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}

// The keys are looked up on the first layout without Caps Lock. While keys are sent, a locked
// Caps Lock and another locked layout (group) are lifted, then locked again; the server stamps
// each key event with the state of its moment, so the text arrives as looked up.
class PlainKeyboard {
public:
    explicit PlainKeyboard(Display* display) : display_(display)
    {
        XkbStateRec state{};
        if (XkbGetState(display_, XkbUseCoreKbd, &state) != Success)
            return;
        capsLocked_ = state.locked_mods & LockMask;
        group_ = state.locked_group;
        if (capsLocked_)
            XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, 0);
        if (group_ != 0)
            XkbLockGroup(display_, XkbUseCoreKbd, 0);
    }
    ~PlainKeyboard()
    {
        if (group_ != 0)
            XkbLockGroup(display_, XkbUseCoreKbd, unsigned(group_));
        if (capsLocked_)
            XkbLockModifiers(display_, XkbUseCoreKbd, LockMask, LockMask);
        XFlush(display_);
    }
    PlainKeyboard(const PlainKeyboard&) = delete;
    PlainKeyboard& operator=(const PlainKeyboard&) = delete;

private:
    Display* display_;
    bool capsLocked_ = false;
    int group_ = 0;
};

// Consecutive keycodes in ascending order, as [first, count] runs: one mapping request each.
std::vector<std::pair<unsigned, int>> runsOf(const QList<unsigned>& keycodes)
{
    std::vector<std::pair<unsigned, int>> runs;
    for (const unsigned code : keycodes) {
        if (!runs.empty() && runs.back().first + unsigned(runs.back().second) == code)
            ++runs.back().second;
        else
            runs.emplace_back(code, 1);
    }
    return runs;
}

} // namespace

X11KeyInjector::X11KeyInjector(XConnection& connection) : connection_(connection) {}

X11KeyInjector::~X11KeyInjector()
{
    if (connection_.isOpen())
        restoreKeymap();
}

QList<unsigned> X11KeyInjector::heldModifiers()
{
    Display* display = connection_.display();
    if (display == nullptr)
        return {};
    char keys[32] = {};
    XQueryKeymap(display, keys);
    QList<unsigned> held;
    for (const unsigned char code : XModifiers::read(display).keycodes) {
        if (keyDown(keys, code))
            held << code;
    }
    return held;
}

KeySender::HeldKeys X11KeyInjector::heldKeys()
{
    // The hotkey's own key counts too: released after its modifiers, it is still down when
    // typing starts, and the same character typed then never reaches the window.
    Display* display = connection_.display();
    if (display == nullptr)
        return HeldKeys::none;
    char keys[32] = {};
    XQueryKeymap(display, keys);
    for (const char byte : keys)
        if (byte != 0)
            return HeldKeys::some;
    return HeldKeys::none;
}

void X11KeyInjector::releaseModifiers()
{
    Display* display = connection_.display();
    if (display == nullptr)
        return;
    for (const unsigned code : heldModifiers())
        XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
}

qsizetype X11KeyInjector::prepare(QStringView text)
{
    Display* display = connection_.display();
    if (display == nullptr)
        return text.size();

    int minCode = 0, maxCode = 0, perCode = 0;
    XDisplayKeycodes(display, &minCode, &maxCode);
    KeySym* map = XGetKeyboardMapping(display, KeyCode(minCode), maxCode - minCode + 1, &perCode);
    if (map == nullptr)
        return text.size();
    const XModifiers modifiers = XModifiers::read(display);

    // What the keyboard types now: the first level of any key before the second.
    keys_.clear();
    QList<unsigned> free;
    for (int level = 0; level < std::min(perCode, 2); ++level) {
        for (int code = minCode; code <= maxCode; ++code) {
            const KeySym sym = map[(code - minCode) * perCode + level];
            if (sym != NoSymbol && !keys_.contains(sym))
                keys_.insert(sym, Key{unsigned(code), level == 1});
        }
    }
    for (int code = minCode; code <= maxCode; ++code) {
        const KeySym* syms = map + (code - minCode) * perCode;
        const bool empty = std::all_of(syms, syms + perCode, [](KeySym s) { return s == NoSymbol; });
        if (empty && !modifiers.keycodes.contains(code))
            free << unsigned(code);
    }
    XFree(map);
    shiftKeycode_ = XKeysymToKeycode(display, XK_Shift_L);

    // Bind the missing characters in order, as far as free keycodes last.
    QList<std::pair<unsigned, KeySym>> binds;
    qsizetype at = 0;
    while (at < text.size()) {
        const TypedCharacter c = TypedCharacter::at(text, at);
        const KeySym sym = keysymFor(c);
        if (sym != untypeable && !keys_.contains(sym)) {
            if (binds.size() == free.size())
                break;
            const unsigned code = free.at(binds.size());
            binds.append({code, sym});
            keys_.insert(sym, Key{code, false});
        }
        at += c.length;
    }
    if (binds.isEmpty())
        return at;

    // One request for each run of consecutive free keycodes, all before any key press; both
    // levels carry the character so that Shift cannot change it.
    std::sort(binds.begin(), binds.end());
    QList<unsigned> codes;
    for (const auto& bind : binds)
        codes << bind.first;
    qsizetype next = 0;
    for (const auto& [first, count] : runsOf(codes)) {
        std::vector<KeySym> syms;
        for (int i = 0; i < count; ++i) {
            syms.push_back(binds.at(next + i).second);
            syms.push_back(binds.at(next + i).second);
        }
        XChangeKeyboardMapping(display, int(first), 2, syms.data(), count);
        next += count;
    }
    bound_ << codes;
    std::sort(bound_.begin(), bound_.end());
    return at;
}

void X11KeyInjector::tap(const Key& key)
{
    Display* display = connection_.display();
    if (key.shift && shiftKeycode_ != 0)
        XTestFakeKeyEvent(display, shiftKeycode_, True, CurrentTime);
    XTestFakeKeyEvent(display, key.keycode, True, CurrentTime);
    XTestFakeKeyEvent(display, key.keycode, False, CurrentTime);
    if (key.shift && shiftKeycode_ != 0)
        XTestFakeKeyEvent(display, shiftKeycode_, False, CurrentTime);
}

void X11KeyInjector::typeChunk(QStringView chunk)
{
    Display* display = connection_.display();
    if (display == nullptr)
        return;
    const PlainKeyboard plain(display);
    qsizetype at = 0;
    while (at < chunk.size()) {
        const TypedCharacter c = TypedCharacter::at(chunk, at);
        at += c.length;
        const KeySym sym = keysymFor(c);
        const auto key = keys_.constFind(sym);
        if (sym != untypeable && key != keys_.cend())
            tap(*key);
    }
}

void X11KeyInjector::restoreKeymap()
{
    Display* display = connection_.display();
    if (bound_.isEmpty() || display == nullptr)
        return;
    for (const auto& [first, count] : runsOf(bound_)) {
        const std::vector<KeySym> empty(size_t(count) * 2, NoSymbol);
        XChangeKeyboardMapping(display, int(first), 2, const_cast<KeySym*>(empty.data()), count);
    }
    for (auto it = keys_.begin(); it != keys_.end();) {
        if (bound_.contains(it->keycode))
            it = keys_.erase(it);
        else
            ++it;
    }
    bound_.clear();
    XFlush(display);
}

void X11KeyInjector::pressPasteChord()
{
    Display* display = connection_.display();
    if (display == nullptr)
        return;
    const KeyCode control = XKeysymToKeycode(display, XK_Control_L);
    const KeyCode shift = XKeysymToKeycode(display, XK_Shift_L);
    const KeyCode v = XKeysymToKeycode(display, XK_v);
    if (control == 0 || shift == 0 || v == 0)
        return;
    const PlainKeyboard plain(display);
    XTestFakeKeyEvent(display, control, True, CurrentTime);
    XTestFakeKeyEvent(display, shift, True, CurrentTime);
    XTestFakeKeyEvent(display, v, True, CurrentTime);
    XTestFakeKeyEvent(display, v, False, CurrentTime);
    XTestFakeKeyEvent(display, shift, False, CurrentTime);
    XTestFakeKeyEvent(display, control, False, CurrentTime);
}
