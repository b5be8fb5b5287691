#include "Updates/ArchiveExtractor.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <sys/statvfs.h>

namespace ArchiveExtractor {
namespace {

struct ReadFree {
    void operator()(archive* a) const { archive_read_free(a); }
};
struct WriteFree {
    void operator()(archive* a) const { archive_write_free(a); }
};

// A relative name without any ".." part. The secure flags check this too, but the entries are
// written under the destination's absolute path, which rules out libarchive's own check for
// absolute names.
bool acceptableName(const QByteArray& name)
{
    if (name.isEmpty() || name.startsWith('/'))
        return false;
    for (const QByteArray& part : name.split('/')) {
        if (part == "..")
            return false;
    }
    return true;
}

std::optional<UpdateError> fail(QString* reason, const QString& text, UpdateError error = UpdateError::extractFailed())
{
    if (reason)
        *reason = text;
    return error;
}

QString text(archive* a)
{
    const char* message = archive_error_string(a);
    return message ? QString::fromUtf8(message) : QString();
}

struct Bounds {
    qint64 size;      // expansionLimit times the archive
    qint64 freeSpace; // on the destination's disk
};

// Whether `more` bytes on top of the `total` unpacked so far stay within the bounds: a bomb is
// refused as a bad archive, an archive that only wants more room than there is as a full disk.
std::optional<UpdateError> overBounds(qint64 total, qint64 more, const Bounds& bounds, QString* reason)
{
    if (more < 0 || more > bounds.size - total)
        return fail(reason, QStringLiteral("解压后超过更新包大小的 %1 倍").arg(expansionLimit));
    if (total + more > bounds.freeSpace)
        return fail(reason, QStringLiteral("解压后有 %1 字节以上，磁盘只剩 %2 字节").arg(total + more).arg(bounds.freeSpace),
                    UpdateError::diskFull());
    return std::nullopt;
}

// A write that did not go through whole (libarchive says so with ARCHIVE_WARN, as for a short
// write on a full disk): a full disk is told as such.
std::optional<UpdateError> writeFailed(archive* writer, QString* reason)
{
    const int error = archive_errno(writer);
    return fail(reason, text(writer),
                error == ENOSPC || error == EDQUOT ? UpdateError::diskFull() : UpdateError::extractFailed());
}

QByteArray entryName(archive_entry* entry)
{
    const char* rawName = archive_entry_pathname(entry);
    return rawName ? QByteArray(rawName) : QByteArray();
}

// Checks an entry read from the archive and points it into the destination: a safe name, a
// file, folder or link (no hard link, no device), permission bits only.
std::optional<UpdateError> admitEntry(archive_entry* entry, const QByteArray& prefix, QString* reason)
{
    const QByteArray name = entryName(entry);
    if (!acceptableName(name))
        return fail(reason, QStringLiteral("不安全的路径：") + QString::fromUtf8(name));
    const mode_t type = archive_entry_filetype(entry);
    if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
        return fail(reason, QStringLiteral("不允许的条目：") + QString::fromUtf8(name));
    archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
    archive_entry_set_pathname(entry, (prefix + name).constData());
    return std::nullopt;
}

// Copies a file entry's data blocks, each held to the bounds before it is written; `total`
// counts the bytes unpacked so far.
std::optional<UpdateError> writeData(archive* reader, archive* writer, const QByteArray& name, const Bounds& bounds,
                                     qint64& total, QString* reason)
{
    // The entry's end so far: a block placed far out would make a sparse file that counts for
    // all it claims.
    qint64 end = 0;
    for (;;) {
        const void* block = nullptr;
        size_t size = 0;
        la_int64_t offset = 0;
        const int r = archive_read_data_block(reader, &block, &size, &offset);
        if (r == ARCHIVE_EOF)
            return std::nullopt;
        if (r != ARCHIVE_OK)
            return fail(reason, text(reader));
        if (offset < 0 || qint64(offset) > bounds.size)
            return fail(reason, QStringLiteral("不合理的数据位置：") + QString::fromUtf8(name));
        const qint64 blockEnd = qint64(offset) + qint64(size);
        if (blockEnd > end) {
            if (std::optional<UpdateError> error = overBounds(total, blockEnd - end, bounds, reason))
                return error;
            total += blockEnd - end;
            end = blockEnd;
        }
        if (archive_write_data_block(writer, block, size, offset) != ARCHIVE_OK)
            return writeFailed(writer, reason);
    }
}

} // namespace

std::optional<UpdateError> extract(const QString& archivePath, const QString& destination, QString* reason)
{
    // The destination's own path must hold no link, or the secure check refuses everything.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        return fail(reason, QStringLiteral("目标文件夹不存在"));
    const QByteArray prefix = QFile::encodeName(root) + '/';

    struct stat archiveStat {};
    struct statvfs disk {};
    if (::stat(QFile::encodeName(archivePath).constData(), &archiveStat) != 0)
        return fail(reason, QStringLiteral("读不到更新包"));
    if (::statvfs(prefix.constData(), &disk) != 0)
        return fail(reason, QStringLiteral("读不到目标磁盘的空间"));
    const Bounds bounds{qint64(archiveStat.st_size) * expansionLimit, qint64(disk.f_bavail) * qint64(disk.f_frsize)};

    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail(reason, QStringLiteral("libarchive"));
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                       | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 65536) != ARCHIVE_OK)
        return fail(reason, text(reader.get()));

    // Bytes unpacked so far, counted before they are written.
    qint64 total = 0;
    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        if (next != ARCHIVE_OK)
            return fail(reason, text(reader.get()));
        const QByteArray name = entryName(entry);
        if (std::optional<UpdateError> error = admitEntry(entry, prefix, reason))
            return error;
        const mode_t type = archive_entry_filetype(entry);
        // A size the entry declares is held to the bounds before a byte of it is written
        // (libarchive would give the file that length even when it stops early).
        if (type == AE_IFREG && archive_entry_size_is_set(entry)) {
            if (std::optional<UpdateError> error = overBounds(total, archive_entry_size(entry), bounds, reason))
                return error;
        }

        if (archive_write_header(writer.get(), entry) != ARCHIVE_OK)
            return writeFailed(writer.get(), reason);
        if (type == AE_IFREG) {
            if (std::optional<UpdateError> error = writeData(reader.get(), writer.get(), name, bounds, total, reason))
                return error;
        }
        if (archive_write_finish_entry(writer.get()) != ARCHIVE_OK)
            return writeFailed(writer.get(), reason);
    }
    if (archive_write_close(writer.get()) != ARCHIVE_OK)
        return writeFailed(writer.get(), reason);
    return std::nullopt;
}

} // namespace ArchiveExtractor
