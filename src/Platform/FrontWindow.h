#pragma once

#include <QString>

#include <optional>

// The application in front and the title of its front window, read at the moment of a
// hotkey press. A window of the program's own in front is told as such (`ours`): the front
// application is then the program itself. A reader that learns no process id (foreign-toplevel)
// cannot tell, and gives our window by its class like any other. Main thread only.
class FrontWindow {
public:
    struct Info {
        // The application's identifier (on X11 the WM_CLASS class, e.g. "XTerm").
        std::optional<QString> windowClass;
        qint32 pid = 0;     // 0 when the window does not say
        // "" when no window of the application has one; nothing when the desktop does not
        // tell it (some Wayland desktops).
        std::optional<QString> title = QString();
        // The window is one of this process's own.
        bool ours = false;

        bool operator==(const Info&) const = default;
    };

    virtual ~FrontWindow() = default;

    // Nothing when no application is in front.
    virtual std::optional<Info> current() = 0;
};
