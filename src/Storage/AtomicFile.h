#pragma once

#include <QByteArray>
#include <QString>
#include <optional>
#include <sys/types.h>

// Writes a whole file so that readers see the old or the new content, never a part. The
// temporary file is created O_CREAT|O_EXCL with the final mode in the same folder, synced
// and renamed over the target, so the file is never readable by others even for a moment.
namespace AtomicFile {

// Returns the error's description on failure; the old file is then untouched.
std::optional<QString> write(const QString& path, const QByteArray& data, mode_t mode = 0600);

// Copies an undecodable file aside as "<name>.bad-<yyyyMMdd-HHmmss>" (mode 0600; "-1", "-2"...
// appended when that name is taken) and returns the copy's path, or nothing when the copy failed.
// A link, FIFO, socket or device at the name, or a file over DataFile's cap, is renamed to
// that name instead, unread.
std::optional<QString> setAside(const QString& path);

} // namespace AtomicFile
