#pragma once

#include "Platform/Linux/Wayland/SessionFacts.h"

#include <QList>
#include <QString>

#include <optional>

// Which implementation serves each platform interface in this session, decided from what the
// session offers (globals, bus names, portal interfaces), never from the desktop's name: per
// service the candidates in the order they are tried, and the first of each.
struct BackendChoice {
    enum class Clipboard {
        qt,             // QClipboard: an X11 session, or XWayland where the compositor bridges the copies
        extDataControl, // ext_data_control_manager_v1 on a connection of our own
        wlrDataControl, // zwlr_data_control_manager_v1, the same
        qtUnbridged,    // QClipboard under XWayland where native copies arrive late or never
    };
    enum class FrontWindow {
        x11,             // _NET_ACTIVE_WINDOW: every window in X11, XWayland windows only on Wayland
        foreignToplevel, // zwlr_foreign_toplevel_manager_v1
        swayIpc,         // sway's IPC socket (the focused node of the tree)
        kwinScript,      // our KWin script reporting over the session bus
        gnomeExtension,  // our Shell extension reporting over the session bus
    };

    // How the token reaches the focused window. XTest reaches XWayland windows only.
    enum class Typing {
        x11,                 // XTest: every window in X11, XWayland windows only on Wayland
        virtualKeyboard,     // zwp_virtual_keyboard_manager_v1 with a keymap of our own
        kdeFakeInput,        // org_kde_kwin_fake_input, offered to our installed desktop entry
        remoteDesktopPortal, // the RemoteDesktop portal: the clipboard, then the paste chord
        copyOnly,            // nothing can type: the token is left on the clipboard
    };
    // How the paste and panel hotkeys reach the program whichever window has focus.
    enum class Hotkeys {
        x11,              // XGrabKey: every window in X11, XWayland windows only on Wayland
        portalShortcuts,  // the GlobalShortcuts portal
        gnomeKeybinding,  // a custom keybinding in GNOME's settings running our bus action
        swayBinding,      // a bindsym line the user adds to sway's config
    };

    Clipboard clipboard = Clipboard::qt;
    FrontWindow frontWindow = FrontWindow::x11;
    // A second source asked when the first knows nothing or no process id (foreign-toplevel
    // beside sway's IPC).
    std::optional<FrontWindow> frontWindowSecond;
    Typing typing = Typing::x11;
    Hotkeys hotkeys = Hotkeys::x11;

    bool operator==(const BackendChoice&) const = default;

    // Every backend the session offers for each service, best first. The last of each needs
    // nothing of the session: QClipboard, _NET_ACTIVE_WINDOW, XGrabKey, and for typing XTest
    // in an X11 session, else copy only (XTest there reaches XWayland windows alone, and a
    // paste that types into nothing would say it was done).
    struct Candidates {
        QList<Clipboard> clipboard;
        QList<FrontWindow> frontWindow;
        QList<Typing> typing;
        QList<Hotkeys> hotkeys;

        bool operator==(const Candidates&) const = default;
    };
    static Candidates candidates(const SessionFacts& facts);

    // The first candidate of each service; the hotkeys name the desktop's route (the portal
    // where it is offered, else hotkeysWithoutPortal()).
    static BackendChoice choose(const SessionFacts& facts);
    // The hotkeys where no portal is offered, or its session does not open.
    static Hotkeys hotkeysWithoutPortal(const SessionFacts& facts);
    // The one log line that says what was chosen and from what.
    static QString logLine(const SessionFacts& facts, const BackendChoice& choice);
    // The panel's one line when no clipboard watcher sees a native copy; nothing otherwise.
    static std::optional<QString> clipboardNotice(const BackendChoice& choice);
    // The one line that says how to get the front window where only our Shell extension can
    // tell it and it does not run; nothing otherwise.
    static std::optional<QString> frontWindowNotice(const SessionFacts& facts, const BackendChoice& choice);

    static QString name(Clipboard backend);
    static QString name(FrontWindow backend);
    static QString name(Typing backend);
    static QString name(Hotkeys backend);
};
