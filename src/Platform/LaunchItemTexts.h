#pragma once

#include "Platform/LaunchItems.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The files behind the launch items on a Linux desktop, as pure text: the XDG autostart entry
// of the login item and the systemd user unit of the keep-alive agent, and how their state is
// read. Every path is quoted for the syntax of its file; a path that syntax cannot carry gives
// no text at all rather than a file that would start something else.
namespace LaunchItemTexts {

inline constexpr const char* autostartFileName = "com.yendar.app.desktop";
inline constexpr const char* applicationFileName = autostartFileName;
inline constexpr const char* unitName = "com.yendar.app.keepalive.service";

// The desktop entry that starts `program` at login, through /usr/bin/env where the path holds
// a % (GLib refuses an entry whose first Exec word, taken literally, is no file). Nothing for a
// path with a control character (a line break would end the Exec line).
std::optional<QString> desktopEntry(const QString& program);
// The program's own application entry, <data>/applications/com.yendar.app.desktop, kept out of
// the menus: it asks KWin for its fake input (the keyboard the program types with under KWin)
// and its key states (whether Caps Lock is locked).
// Nothing for the paths desktopEntry refuses.
std::optional<QString> applicationEntry(const QString& program);
// One Exec argument: in double quotes with ", `, $ and \ escaped by a backslash and % doubled
// (the Exec rules), then every backslash doubled (the rules of a string value).
QString desktopExecArgument(const QString& argument);

// The keep-alive unit that runs `program`. Nothing when systemd cannot run the path as a
// command: not absolute, or holding a quote, an apostrophe, a backslash or a control character
// (systemd refuses such a command name however it is quoted).
std::optional<QString> unit(const QString& program);
// The command of ExecStart: in double quotes with % doubled; $ is not expanded there.
std::optional<QString> unitCommand(const QString& program);

// The login item's state from its file: no file is notRegistered; a file whose
// [Desktop Entry] group says Hidden=true or X-GNOME-Autostart-enabled=false was turned off by
// the user (other); any other file is enabled.
LaunchItems::State autostartState(const std::optional<QByteArray>& contents);

// The agent's state from `systemctl --user is-enabled` (its first output line and exit
// status) when the unit file exists: "enabled" with status 0 is enabled, anything else other.
LaunchItems::State agentState(bool unitFileExists, const QString& isEnabledOutput, int status);

} // namespace LaunchItemTexts
