#pragma once

#include <QString>
#include <optional>

class DataLayout;

// Where Yendar keeps its ssh control sockets, and the folder rules for private directories.
// What lies inside the data folder is named by DataLayout.
namespace Paths {

// The layout's control directory + "/" + eight hex digits of its data directory's hash + "-",
// once the control directory is made and checked (makePrivateDirectory); nothing when the
// layout has none, it is not safe or its sockets' paths would not fit (fitsSocketPaths), and
// then ssh must not share connections.
std::optional<QString> controlPathPrefix(const DataLayout& layout);

// Creates the directory (and missing parents) with mode 0700 and narrows an existing one to
// 0700. True when a directory exists there afterwards. Never logs.
bool ensure(const QString& directory);

// True when the path is a real directory (not a link) owned by this process's uid with mode 0700.
bool isPrivateDirectory(const QString& directory);
// Creates the directory in its existing parent (which may be shared, like /tmp) and checks what
// stands at the name afterwards through a descriptor opened without following a link: true
// when it is a real directory owned by this process's uid, narrowed to 0700 through that
// descriptor if needed. Never creates, checks or changes anything through a link at the name.
bool makePrivateDirectory(const QString& directory);
// The pure rules behind the members above and DataLayout::fromEnvironment.
// $XDG_RUNTIME_DIR/yendar when that variable is set and the sockets' paths in it fit, else
// /tmp/yendar-<uid>.
QString resolveControlDirectory(const QString& xdgRuntimeDir, unsigned uid);
QString controlPathPrefixFor(const QString& controlDirectory, const QString& dataDirectory);
// Whether every path ssh binds for a shared connection in this directory fits a unix socket's
// address (107 bytes and the NUL): the prefix, ssh's 40-character "%C" and the 17 characters
// of the temporary name the master binds before it renames the socket into place.
bool fitsSocketPaths(const QString& controlDirectory);

} // namespace Paths
