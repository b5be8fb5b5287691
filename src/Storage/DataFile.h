#pragma once

#include <QByteArray>
#include <QString>

// Reading one file of the data directory whole. It is opened without following a link and
// without waiting (O_NOFOLLOW | O_NONBLOCK), so a link, a FIFO or a device at its name can
// neither redirect the read nor hold it up; only a regular file is read, and only up to a cap.
namespace DataFile {

// Larger than anything the program writes (tens of thousands of shot records fit well below).
inline constexpr qint64 maxBytes = 64 * 1024 * 1024;

enum class Status {
    ok,
    missing,    // nothing at the name
    unreadable, // a folder, no permission, an input/output error
    notRegular, // a link, a FIFO, a socket or a device
    tooLarge,   // a regular file over the cap
};

struct Content {
    Status status = Status::unreadable;
    QByteArray bytes; // ok: the whole file
};

Content read(const QString& path, qint64 cap = maxBytes);

} // namespace DataFile
