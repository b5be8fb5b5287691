// The key recorder's key names come from the key's level-one keysym on a real X server.
#include "Platform/Linux/X11/X11KeyboardMap.h"

#include <QGuiApplication>

#include <gtest/gtest.h>

// After gtest: Xlib's macros (None, Bool) clash with its names.
#include <X11/Xlib.h>
#include <X11/keysym.h>

TEST(X11KeyboardMap, ShiftedKeysGiveTheirUnshiftedKeysym)
{
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    Display* display = x11->display();
    const struct {
        KeySym delivered; // what the key sends with Shift or NumLock
        KeySym want;
    } cases[] = {
        {XK_numbersign, XK_3}, {XK_exclam, XK_1}, {XK_A, XK_a}, {XK_F5, XK_F5}, {XK_Escape, XK_Escape},
        {XK_KP_3, XK_KP_Next}, // keypad 3 without NumLock: still a keypad key, refused by the recorder
    };
    for (const auto& c : cases) {
        const unsigned keycode = XKeysymToKeycode(display, c.delivered);
        ASSERT_NE(keycode, 0u) << std::hex << c.delivered;
        EXPECT_EQ(X11KeyboardMap::unshiftedKeysym(keycode, 0), c.want) << std::hex << c.delivered;
    }
    EXPECT_EQ(X11KeyboardMap::unshiftedKeysym(0, 42), 42u) << "no such key";
}
