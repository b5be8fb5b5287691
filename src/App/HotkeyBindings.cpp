/*
 * Turns hotkey presses into calls on the paste controller and the window router. With the panel
 * visible, a paste press hides it and goes through pasteAfterPanel(), which reschedules itself
 * while one of the program's own windows is in front.
 */
#include "App/HotkeyBindings.h"

#include "App/WindowRouter.h"
#include "Paste/PasteController.h"

#include <QTimer>

HotkeyBindings::HotkeyBindings(PasteController& paste, WindowRouter& router, QObject* parent)
    : QObject(parent), paste_(paste), router_(router)
{
}

void HotkeyBindings::pressed(HotkeyCenter::Key key)
{
    switch (key) {
    case HotkeyCenter::Key::paste:
        return pastePressed();
    case HotkeyCenter::Key::panel:
        return router_.togglePanel();
    }
}

void HotkeyBindings::pastePressed()
{
    // With the panel open X gave it the focus: close it, and type once the terminal has the
    // focus back.
    if (router_.panelVisible()) {
        router_.hidePanel();
        QTimer::singleShot(panelHandBackMs, this, [this] { pasteAfterPanel(panelHandBackMs); });
        return;
    }
    paste_.hotkeyPressed();
}

void HotkeyBindings::pasteAfterPanel(int waitedMs)
{
    // waitedMs adds up the timer intervals: 100, 200 and so on. At 1500 the paste goes ahead
    // whichever window is in front.
    if (waitedMs < panelHandBackLimitMs && paste_.ownWindowInFront()) {
        QTimer::singleShot(panelHandBackMs, this, [this, waitedMs] { pasteAfterPanel(waitedMs + panelHandBackMs); });
        return;
    }
    paste_.hotkeyPressed();
}
