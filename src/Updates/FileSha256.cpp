/*
 * Hashes file content with plain read calls into one reused buffer. ofDescriptor does the reading
 * for both entry points and leaves the descriptor open for its caller; ofFile opens and closes its
 * own and puts the path in front of the error text.
 */
#include "Updates/FileSha256.h"

#include <QCryptographicHash>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace FileSha256 {
namespace {

constexpr size_t blockSize = 4 * 1024 * 1024;

QString describe(const QString& path, int error)
{
    return path + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

std::optional<QString> ofDescriptor(int fd, QString* error)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // On the heap, since 4 MiB could overflow a thread's stack.
    const std::unique_ptr<char[]> buffer(new char[blockSize]);
    for (;;) {
        const ssize_t n = ::read(fd, buffer.get(), blockSize);
        if (n < 0) {
            // An interrupted read delivered no data, so repeating it leaves the hash correct.
            if (errno == EINTR)
                continue;
            if (error)
                *error = QString::fromLocal8Bit(std::strerror(errno));
            return std::nullopt;
        }
        // An empty file ends here in the first round and gets the digest of zero bytes, not an
        // error.
        if (n == 0)
            break;
        // A read may return less than a block; only the first `n` bytes are new.
        hash.addData(QByteArrayView(buffer.get(), n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

std::optional<QString> ofFile(const QString& path, QString* error)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = describe(path, errno);
        return std::nullopt;
    }
    QString reason;
    std::optional<QString> digest = ofDescriptor(fd, &reason);
    ::close(fd);
    if (!digest && error)
        *error = path + QStringLiteral("：") + reason;
    return digest;
}

} // namespace FileSha256
