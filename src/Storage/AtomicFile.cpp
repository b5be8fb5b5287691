#include "Storage/AtomicFile.h"

#include "Storage/DataFile.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace AtomicFile {
namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

bool writeAll(int fd, const char* data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

} // namespace

std::optional<QString> write(const QString& path, const QByteArray& data, mode_t mode)
{
    const QFileInfo info(path);
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
        temp = QFile::encodeName(info.absolutePath() + QLatin1String("/.")) + QFile::encodeName(info.fileName())
            + ".tmp-" + QByteArray::number(QRandomGenerator::global()->generate64(), 36);
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd < 0 && errno != EEXIST)
            return errnoText(errno);
    }
    if (fd < 0)
        return errnoText(EEXIST);

    int error = 0;
    // The umask may have narrowed the mode; set it exactly (0644 for a public key).
    if (::fchmod(fd, mode) != 0)
        error = errno;
    if (error == 0 && !writeAll(fd, data.constData(), static_cast<size_t>(data.size())))
        error = errno;
    if (error == 0 && ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.constData(), target.constData()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.constData());
        return errnoText(error);
    }
    return std::nullopt;
}

std::optional<QString> setAside(const QString& path)
{
    const DataFile::Content content = DataFile::read(path);
    // What cannot be copied (a link, a FIFO, a file over the cap) is moved aside as it is,
    // unread, so the next write cannot destroy it either.
    const bool move = content.status == DataFile::Status::notRegular || content.status == DataFile::Status::tooLarge;
    if (content.status != DataFile::Status::ok && !move)
        return std::nullopt;
    const QString base = path + QLatin1String(".bad-")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    // A second bad file within the same second must not replace the first copy.
    QString copy = base;
    for (int i = 1; QFileInfo::exists(copy) || QFileInfo(copy).isSymLink(); ++i) {
        if (i > 100)
            return std::nullopt;
        copy = base + QLatin1Char('-') + QString::number(i);
    }
    if (move)
        return ::rename(QFile::encodeName(path).constData(), QFile::encodeName(copy).constData()) == 0
            ? std::optional<QString>(copy)
            : std::nullopt;
    if (write(copy, content.bytes, 0600))
        return std::nullopt;
    return copy;
}

} // namespace AtomicFile
