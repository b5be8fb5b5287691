#pragma once

#include "Platform/DesktopHotkeys.h"

#include <QPointer>

class CommandRunner;
class PortalGlobalHotkeys;

// How the desktop holds the paste hotkey in this session: the portal while it is tried and
// open, else the route that does without it (GNOME's keybinding, written and read with
// gsettings on the waiting pool; sway's configuration line; nothing the program knows; none in
// an X11 session). Both may change during the run, when a slow desktop answers late or the
// portal refuses and goes. Main thread only.
class LinuxDesktopHotkeys : public DesktopHotkeys {
    Q_OBJECT
public:
    // portal: the portal's hotkeys when they are tried, else null; withoutPortal: the route
    // when there is no portal or it refuses.
    LinuxDesktopHotkeys(PortalGlobalHotkeys* portal, Route withoutPortal, CommandRunner& runner, QObject* parent = nullptr);

    // The portal's hotkeys now in use (null: none), and the route without them.
    void follow(PortalGlobalHotkeys* portal, Route withoutPortal);

    Status status() const override;
    void addKeybinding(const HotkeySpec& paste) override;

private:
    Route route() const;
    void portalMoved();
    void readKeybinding();

    QPointer<PortalGlobalHotkeys> portal_;
    Route withoutPortal_;
    CommandRunner& runner_;
    Progress keybinding_ = Progress::notYet;
    QString binding_;
    QString reason_;
    bool readOnce_ = false;
};
