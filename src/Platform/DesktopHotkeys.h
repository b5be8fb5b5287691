#pragma once

#include "Core/HotkeySpec.h"

#include <QMap>
#include <QObject>
#include <QString>

// Where the desktop, not the program, holds the paste hotkey (a Wayland session, where the
// program's own grab sees only XWayland windows): which way it is set up there and how far
// that got. Main thread only.
class DesktopHotkeys : public QObject {
    Q_OBJECT
public:
    enum class Route {
        none,            // the program's own grab serves every window (X11)
        portal,          // the desktop's shortcut portal, asked when the hotkeys are bound
        gnomeKeybinding, // a custom keybinding in GNOME's settings, added on request
        swayConfig,      // a line the user adds to sway's configuration
        nothing,         // no way the program knows: the user binds the paste action by hand
    };
    enum class Progress {
        notYet,  // nothing set up (a keybinding not added, a configuration line not known)
        waiting, // asked, no answer yet
        done,    // in force
        refused, // the desktop said no (or did not answer)
    };
    struct Status {
        Route route = Route::none;
        Progress progress = Progress::done;
        // The portal: the key ids the desktop holds, with the trigger it shows for each (empty:
        // none assigned there).
        QMap<quint32, QString> triggers;
        // The GNOME keybinding of ours, in GNOME's form ("<Alt><Super>3"); empty when none.
        QString binding;
        // Why the desktop refused, in its own words, for the user only.
        QString reason;

        bool operator==(const Status&) const = default;
    };

    using QObject::QObject;
    ~DesktopHotkeys() override = default;

    virtual Status status() const = 0;
    // GNOME: adds (or updates) the custom keybinding that runs the paste action for this
    // hotkey, keeping the user's other keybindings; the answer comes through changed().
    virtual void addKeybinding(const HotkeySpec& paste) = 0;

Q_SIGNALS:
    void changed();
};
