#pragma once

#include <QString>
#include <optional>

// The server-side scripts the program carries, compiled in under ":/resources/". Tests may
// point the loader at a folder of their own instead.
namespace EmbeddedScripts {

// The text of the named resource ("install.sh", "yendar-receiver", ...), or nothing when it
// is missing or not UTF-8. Only plain file names are looked up. A line "# include <name>"
// stands for that resource's text (one level), so scripts that share code still go out whole.
std::optional<QString> load(const QString& name);

// Tests only: read every resource from this folder instead (empty restores the built-in ones).
void setOverrideDirectory(const QString& directory);

} // namespace EmbeddedScripts
