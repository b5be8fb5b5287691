/*
 * Reads a file into memory and sorts each failure into a status. The name is opened first and the
 * type and size are then taken from the descriptor, so the checks and the read concern the same
 * file even if the name is replaced meanwhile. Bytes are handed over only with the status ok.
 */
#include "Storage/DataFile.h"

#include <QFile>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace DataFile {

Content read(const QString& path, qint64 cap)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        switch (errno) {
        case ENOENT:
            return {Status::missing, {}};
        case ELOOP: // a link at the name
        case ENXIO: // a socket
            return {Status::notRegular, {}};
        default:
            return {Status::unreadable, {}};
        }
    }
    Content content;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        content.status = Status::unreadable;
    } else if (S_ISDIR(st.st_mode)) {
        content.status = Status::unreadable;
    } else if (!S_ISREG(st.st_mode)) {
        content.status = Status::notRegular;
    } else if (st.st_size > cap) {
        content.status = Status::tooLarge;
    } else {
        // One byte more than the size shows a file that grew meanwhile; it is read on up to the cap.
        QByteArray bytes(static_cast<qsizetype>(st.st_size) + 1, Qt::Uninitialized);
        qsizetype filled = 0;
        content.status = Status::ok;
        for (;;) {
            if (filled == bytes.size()) {
                if (filled > cap) {
                    content.status = Status::tooLarge;
                    break;
                }
                // Doubles the buffer, but to no more than one byte over the cap; filling that byte
                // proves the file too large. A steady 10-byte file never gets here: its buffer has
                // 11 bytes, and the second read returns 0.
                bytes.resize(std::min<qsizetype>(bytes.size() * 2, cap + 1));
            }
            const ssize_t n = ::read(fd, bytes.data() + filled, static_cast<size_t>(bytes.size() - filled));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                content.status = Status::unreadable;
                break;
            }
            if (n == 0)
                break;
            filled += n;
        }
        // A read that failed or passed the cap leaves the bytes empty, so no partial content gets
        // out.
        if (content.status == Status::ok) {
            bytes.truncate(filled);
            content.bytes = std::move(bytes);
        }
    }
    ::close(fd);
    return content;
}

} // namespace DataFile
