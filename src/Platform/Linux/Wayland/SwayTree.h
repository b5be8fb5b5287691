#pragma once

#include "Platform/FrontWindow.h"

#include <QByteArray>

#include <optional>

// sway's layout tree (the reply to GET_TREE, JSON) read for the focused window: its app id
// (native) or X11 class (XWayland), its title and process id. Nothing when the reply does not
// read or the focus is on no window (an empty workspace). A focused window of `ownPid` (0 for
// none) is ours, as on X11.
namespace SwayTree {

std::optional<FrontWindow::Info> focused(const QByteArray& json, qint32 ownPid);

} // namespace SwayTree
