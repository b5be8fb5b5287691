#pragma once

#include "Platform/DesktopHotkeys.h"
#include "Storage/Settings.h"

#include <QString>

// What the hotkey page and the onboarding's paste step say where the desktop, not the program,
// holds the paste hotkey: what was set up there, or what to do; and how the path reaches the
// window there (the desktop's consent, or only copied). Plain values from a host's snapshot.
struct DesktopHotkeyNote {
    bool shown = false;
    QString text;
    // GNOME: the button that adds the keybinding, and whether it can be pressed now.
    bool addButton = false;
    bool addEnabled = false;
    // sway: the configuration lines (paste, panel), shown with a copy button.
    QString line;
    // The desktop's line on sending keys: its consent dialog, or that the path is only copied.
    QString typing;

    bool operator==(const DesktopHotkeyNote&) const = default;

    // desktopConsent: the desktop's line on sending keys; empty where the X11 check holds.
    static DesktopHotkeyNote of(const DesktopHotkeys::Status& status, const Settings& settings,
                                const QString& desktopConsent = {});
    // The paste hotkey as the user presses it on this desktop: the trigger the portal's desktop
    // registered for it, else the stored one in Linux names.
    static QString pasteKey(const DesktopHotkeys::Status& status, const Settings& settings);

    static QString heading() { return QStringLiteral("热键由桌面接管"); }
    static QString addLabel() { return QStringLiteral("添加桌面快捷键"); }
    static QString copyLabel() { return QStringLiteral("复制"); }
};
