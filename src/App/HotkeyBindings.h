#pragma once

#include "Paste/HotkeyCenter.h"

#include <QObject>

class PasteController;
class WindowRouter;

// What the two global hotkeys do: the paste key runs the paste controller (with the panel
// open, the panel closes first and the paste follows once the terminal has the focus back),
// the panel key toggles the panel. The hotkeys' handler. Main thread only.
class HotkeyBindings : public QObject {
    Q_OBJECT
public:
    // How long a paste waits after closing the panel, for the focus to return; while the
    // desktop still names a window of ours in front (its report of the closed panel may come
    // late on a busy machine) it waits as long again, up to the limit.
    static constexpr int panelHandBackMs = 100;
    static constexpr int panelHandBackLimitMs = 1500;

    HotkeyBindings(PasteController& paste, WindowRouter& router, QObject* parent = nullptr);

    // A press of one of the keys.
    void pressed(HotkeyCenter::Key key);
    // The paste key's road, also for a press that comes another way (the desktop's action).
    void pastePressed();

private:
    // The paste once the panel has gone, `waitedMs` after it was closed.
    void pasteAfterPanel(int waitedMs);

    PasteController& paste_;
    WindowRouter& router_;
};
