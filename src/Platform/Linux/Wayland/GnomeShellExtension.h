#pragma once

#include <QString>

// Our GNOME Shell extension as the bundle carries it (resources/gnome-shell-extension*), laid
// into the user's extension folder so that the user can enable it (the Shell loads a new
// extension only at its next start, that is the next login). Shell 45 and later take the
// ES-module form, earlier ones the other.
namespace GnomeShellExtension {

constexpr const char* uuid = "front-window@yendar.app";

// The extension's folder under a data home ("~/.local/share" or $XDG_DATA_HOME).
QString folder(const QString& dataHome);
// Writes metadata.json and extension.js for that Shell version; false when a file cannot be
// written.
bool install(const QString& dataHome, int shellMajorVersion);

} // namespace GnomeShellExtension
