/*
 * Return and Tab map to their named keysyms, none to XKB_KEY_NoSymbol (0), and other characters
 * through their code point.
 */
#include "Platform/Linux/Wayland/XkbKeysym.h"

#include <xkbcommon/xkbcommon.h>

quint32 XkbKeysym::of(const TypedCharacter& c)
{
    switch (c.key()) {
    case TypedCharacter::Key::returnKey:
        return XKB_KEY_Return;
    case TypedCharacter::Key::tab:
        return XKB_KEY_Tab;
    case TypedCharacter::Key::none:
        return XKB_KEY_NoSymbol;
    case TypedCharacter::Key::character:
        break;
    }
    return xkb_utf32_to_keysym(c.codePoint);
}
