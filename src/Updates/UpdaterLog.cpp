/*
 * Formats one log line and appends it through plain POSIX calls, opening and closing the file for
 * each message.
 */
#include "Updates/UpdaterLog.h"

#include "Storage/Paths.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace UpdaterLog {

QString line(const QDateTime& time, const QString& message)
{
    return QLatin1Char('[') + time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QStringLiteral("] ")
        + message + QLatin1Char('\n');
}

void append(const QString& path, const QDateTime& time, const QString& message)
{
    Paths::ensure(QFileInfo(path).absolutePath());
    // O_NOFOLLOW makes the open fail when the path itself is a symbolic link; the mode counts only
    // when the file is created.
    const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return;
    const QByteArray bytes = line(time, message).toUtf8();
    const char* data = bytes.constData();
    size_t left = static_cast<size_t>(bytes.size());
    // write() may take fewer bytes than offered, so the rest goes out in further rounds.
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        left -= static_cast<size_t>(n);
    }
    ::close(fd);
}

} // namespace UpdaterLog
