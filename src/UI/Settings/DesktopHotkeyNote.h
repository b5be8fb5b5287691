#pragma once

#include "Platform/DesktopHotkeys.h"
#include "Storage/Settings.h"

#include <QString>

// What the hotkey page says where the desktop, not the program, holds the paste hotkey: what
// was set up there, or what to do. Plain values from the settings host's snapshot.
struct DesktopHotkeyNote {
    bool shown = false;
    QString text;
    // GNOME: the button that adds the keybinding, and whether it can be pressed now.
    bool addButton = false;
    bool addEnabled = false;
    // sway: the configuration lines (paste, panel), shown with a copy button.
    QString line;

    bool operator==(const DesktopHotkeyNote&) const = default;

    static DesktopHotkeyNote of(const DesktopHotkeys::Status& status, const Settings& settings);

    static QString heading() { return QStringLiteral("热键由桌面接管"); }
    static QString addLabel() { return QStringLiteral("添加桌面快捷键"); }
    static QString copyLabel() { return QStringLiteral("复制"); }
};
