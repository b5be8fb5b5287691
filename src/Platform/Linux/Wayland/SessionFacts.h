#pragma once

#include <QMap>
#include <QString>
#include <QStringList>

// What a session offers the program, as the probe found it: plain values, so that the choice
// of backends can be decided (and tested) apart from the looking.
struct SessionFacts {
    static constexpr const char* extDataControl = "ext_data_control_manager_v1";
    static constexpr const char* wlrDataControl = "zwlr_data_control_manager_v1";
    static constexpr const char* foreignToplevel = "zwlr_foreign_toplevel_manager_v1";
    static constexpr const char* virtualKeyboard = "zwp_virtual_keyboard_manager_v1";
    static constexpr const char* kdeFakeInput = "org_kde_kwin_fake_input";
    static constexpr const char* kwinName = "org.kde.KWin";
    static constexpr const char* shellName = "org.gnome.Shell";
    static constexpr const char* mutterName = "org.gnome.Mutter.DisplayConfig";
    static constexpr const char* portalName = "org.freedesktop.portal.Desktop";
    static constexpr const char* globalShortcutsPortal = "org.freedesktop.portal.GlobalShortcuts";
    static constexpr const char* remoteDesktopPortal = "org.freedesktop.portal.RemoteDesktop";

    // WAYLAND_DISPLAY was set and a connection to it opened.
    bool wayland = false;
    // The Wayland globals that matter, by interface name, with the version offered.
    QMap<QString, uint> globals;
    // Session-bus names that have an owner: org.kde.KWin, org.gnome.Shell,
    // org.gnome.Mutter.DisplayConfig (mutter without the shell), the portal.
    QMap<QString, bool> busNames;
    // The portal's interfaces that answered, by name, with their "version" property.
    QMap<QString, uint> portalVersions;
    // The portal's interfaces that did not answer within the probe's limit (a portal starting
    // slowly on a loaded machine): asked again, and counted when they answer.
    QStringList portalLate;
    // SWAYSOCK named a socket that accepted a connection.
    bool swayIpc = false;
    // The Shell reports our extension as enabled and running.
    bool gnomeExtensionActive = false;
    // The Shell's major version (43, 45, …); 0 when there is no Shell or it does not say.
    int gnomeShellMajor = 0;

    bool hasGlobal(const QString& name) const { return globals.contains(name); }
    bool hasName(const QString& name) const { return busNames.value(name, false); }

    bool operator==(const SessionFacts&) const = default;
};
