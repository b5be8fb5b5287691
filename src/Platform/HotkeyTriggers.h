#pragma once

#include "Core/HotkeySpec.h"

#include <QString>

// A hotkey written the ways Linux desktops take a binding from a program, as pure text: the
// shortcut portal's trigger, GNOME's accelerator, and the sway configuration line whose nop
// command the program hears on sway's socket. Modifiers in the order Ctrl, Alt, Shift, Super; a letter as its
// unshifted keysym (lower case), digits and F1–F12 as written.
namespace HotkeyTriggers {

// The command a desktop binding runs: the paste action of the running program on the bus.
QString pasteCommand();

// "⌃⌥3" → "CTRL+ALT+3", "⌥⌘U" → "ALT+LOGO+u".
QString portal(const HotkeySpec& spec);
// "⌃⌥3" → "<Control><Alt>3".
QString gnome(const HotkeySpec& spec);
// The commands of sway bindings that stand for the paste and panel keys: sway runs nothing
// for them and tells the program.
QString swayPasteCommand();
QString swayPanelCommand();
// "⌥⌘3", swayPasteCommand() → "bindsym Alt+Super+3 nop yendar-paste".
QString swayLine(const HotkeySpec& spec, const QString& command);

} // namespace HotkeyTriggers
