#pragma once

#include <QtGlobal>

// The keysym a key carries without Shift, in the keyboard's first layout: the settings
// window's key recorder names a key by it, so Shift+3 is the 3 key. Main thread only.
namespace X11KeyboardMap {

// The level-one keysym of an X key code on Qt's own display connection; `fallback` when
// there is no X display or the key has none.
quint32 unshiftedKeysym(quint32 keycode, quint32 fallback);

} // namespace X11KeyboardMap
