#pragma once

#include "Platform/FrontWindow.h"

#include <QList>

class XConnection;

// The front window on X11: the window manager's _NET_ACTIVE_WINDOW, or without one the
// input focus walked up to the top-level window that carries WM_CLASS. The application is
// the WM_CLASS class, its process _NET_WM_PID; the title is _NET_WM_NAME, else WM_NAME.
// When the front window has no title, the topmost visible window of the same process
// that has one gives it. A window of ownPid is ours; one that is no longer on the screen (just
// closed) is stepped over to the one below it.
class X11FrontWindow : public FrontWindow {
public:
    explicit X11FrontWindow(XConnection& connection, qint32 ownPid = currentPid());

    std::optional<Info> current() override;

    static qint32 currentPid();

private:
    std::optional<unsigned long> activeWindow();
    std::optional<unsigned long> focusedTopLevel();
    std::optional<unsigned long> topmostOnScreen();
    // _NET_CLIENT_LIST_STACKING, topmost first; nothing without a window manager.
    std::optional<QList<unsigned long>> stacking();

    std::optional<QString> windowClass(unsigned long window);
    qint32 windowPid(unsigned long window);
    QString windowTitle(unsigned long window);
    // managed: an override-redirect window does not count.
    bool viewable(unsigned long window, bool managed = false);

    XConnection& connection_;
    qint32 ownPid_;
};
