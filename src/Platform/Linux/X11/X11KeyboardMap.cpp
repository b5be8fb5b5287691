/*
 * Looks a keycode up through Qt's X connection and hands back the caller's fallback when no keysym
 * comes of it.
 */
#include "Platform/Linux/X11/X11KeyboardMap.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace X11KeyboardMap {

quint32 unshiftedKeysym(quint32 keycode, quint32 fallback)
{
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display* display = x11 ? x11->display() : nullptr;
    // X keycodes lie in 8 to 255; KeyCode is one byte, so 256 would wrap to 0.
    if (!display || keycode < 8 || keycode > 255)
        return fallback;
    const KeySym sym = XkbKeycodeToKeysym(display, KeyCode(keycode), 0, 0);
    return sym != NoSymbol ? quint32(sym) : fallback;
}

} // namespace X11KeyboardMap
