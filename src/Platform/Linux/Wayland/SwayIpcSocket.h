#pragma once

#include <QString>

// A connection to sway's IPC socket (SWAYSOCK), non-blocking, taken only when the process
// serving it runs as our own uid (SO_PEERCRED): a socket of another account never chooses the
// front window or presses our keys. The one way the program connects to sway.
namespace SwayIpcSocket {

struct Connected {
    int fd = -1;   // owned by the caller; -1 on failure
    QString error; // why not, for the log
};

// Connects, waiting at most `timeoutMs` for a connection under way.
Connected connect(const QString& path, int timeoutMs);

} // namespace SwayIpcSocket
