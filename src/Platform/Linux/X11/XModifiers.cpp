/*
 * Asks the X server for its modifier mapping and works out which bit Alt, Super and NumLock sit
 * on, gathering the modifier keycodes on the way.
 */
#include "Platform/Linux/X11/XModifiers.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

XModifiers XModifiers::read(Display* display)
{
    XModifiers result;
    result.shift = ShiftMask;
    result.lock = LockMask;
    result.control = ControlMask;
    XModifierKeymap* map = XGetModifierMapping(display);
    // Shift, Lock and Control are already set by now; alt, super and numLock stay 0.
    if (map == nullptr)
        return result;
    for (int index = 0; index < 8; ++index) {
        const unsigned bit = 1u << index;
        for (int k = 0; k < map->max_keypermod; ++k) {
            // The table is flat, max_keypermod slots per modifier: with 4 slots, Mod1 (index 3)
            // takes entries 12 to 15.
            const KeyCode code = map->modifiermap[index * map->max_keypermod + k];
            // An unused slot holds 0.
            if (code == 0)
                continue;
            if (!result.keycodes.contains(code))
                result.keycodes << code;
            if (index < Mod1MapIndex)
                continue;
            // Both shift levels: some maps put Meta_L first and Alt_L second on one key.
            for (int level = 0; level < 2; ++level) {
                const KeySym sym = XkbKeycodeToKeysym(display, code, 0, level);
                // The first match stays, so the lowest modifier bit wins.
                if ((sym == XK_Alt_L || sym == XK_Alt_R) && result.alt == 0)
                    result.alt = bit;
                else if ((sym == XK_Super_L || sym == XK_Super_R) && result.super == 0)
                    result.super = bit;
                else if (sym == XK_Num_Lock && result.numLock == 0)
                    result.numLock = bit;
            }
        }
    }
    XFreeModifiermap(map);
    return result;
}
