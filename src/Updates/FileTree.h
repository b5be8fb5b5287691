#pragma once

#include <QString>

// Removing a folder with everything in it without ever following a link: a link inside is
// removed itself, and a link given as the path is removed, not what it points to.
namespace FileTree {

// True when nothing is left at `path` (also when there was nothing).
bool remove(const QString& path);

} // namespace FileTree
