#pragma once

#include <QString>

// The one check for a server's remote directory before it reaches a script, a key line or a
// path. Only simple paths pass: "~/" or "/" followed by components of [A-Za-z0-9._-], none
// of them "." or "..", no empty component, and at least one component, so neither the home
// folder nor "/" itself can be named.
namespace RemoteDirectory {

// "~/yendar" or "/srv/yendar".
bool isValid(const QString& directory);
// Only the absolute form ("/home/u/yendar"), as a server reports it.
bool isValidAbsolute(const QString& directory);

} // namespace RemoteDirectory
