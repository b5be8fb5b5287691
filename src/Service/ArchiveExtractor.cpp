/*
 * Unpacks a zip archive into an existing folder through libarchive. extract takes one entry at a
 * time: it checks the name and type, moves the entry under the destination's real path, then
 * copies its data block by block. The first failure ends the call with false and a reason in
 * error, if given; entries already written stay on disk. libarchive's warnings do not stop the
 * run.
 */
#include "Service/ArchiveExtractor.h"

#include <QFile>
#include <QFileInfo>

#include <archive.h>
#include <archive_entry.h>

#include <memory>

namespace ArchiveExtractor {
namespace {

// The free functions also close the handle, so each early return in extract needs no clean-up of
// its own.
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
    // Whole parts are compared: "a/../b" is refused, while "a..b/c" passes.
    for (const QByteArray& part : name.split('/')) {
        if (part == "..")
            return false;
    }
    return true;
}

bool fail(QString* error, const QString& reason)
{
    if (error)
        *error = reason;
    return false;
}

QString text(archive* a)
{
    // libarchive gives null when no error text is set, which becomes an empty string here.
    const char* message = archive_error_string(a);
    return message ? QString::fromUtf8(message) : QString();
}

} // namespace

bool extract(const QString& archivePath, const QString& destination, QString* error)
{
    // The destination's own path must hold no link, or the secure check refuses everything.
    const QString root = QFileInfo(destination).canonicalFilePath();
    if (root.isEmpty())
        return fail(error, QStringLiteral("目标文件夹不存在"));
    const QByteArray prefix = QFile::encodeName(root) + '/';

    std::unique_ptr<archive, ReadFree> reader(archive_read_new());
    std::unique_ptr<archive, WriteFree> writer(archive_write_disk_new());
    if (!reader || !writer)
        return fail(error, QStringLiteral("libarchive"));
    // Zip is the one format switched on, so an archive of another kind fails to read.
    archive_read_support_format_zip(reader.get());
    archive_write_disk_set_options(writer.get(),
                                   ARCHIVE_EXTRACT_SECURE_SYMLINKS | ARCHIVE_EXTRACT_SECURE_NODOTDOT
                                       | ARCHIVE_EXTRACT_PERM | ARCHIVE_EXTRACT_TIME | ARCHIVE_EXTRACT_NO_OVERWRITE);
    if (archive_read_open_filename(reader.get(), QFile::encodeName(archivePath).constData(), 65536) != ARCHIVE_OK)
        return fail(error, text(reader.get()));

    for (;;) {
        archive_entry* entry = nullptr;
        const int next = archive_read_next_header(reader.get(), &entry);
        if (next == ARCHIVE_EOF)
            break;
        // libarchive's codes fall with severity: ok is 0, warn -20, failed -25 and fatal -30.
        // Below warn therefore means failed or fatal.
        if (next < ARCHIVE_WARN)
            return fail(error, text(reader.get()));
        const char* rawName = archive_entry_pathname(entry);
        const QByteArray name = rawName ? QByteArray(rawName) : QByteArray();
        if (!acceptableName(name))
            return fail(error, QStringLiteral("不安全的路径：") + QString::fromUtf8(name));
        const mode_t type = archive_entry_filetype(entry);
        // A hard link names a second path, which acceptableName has not seen, so such entries are
        // refused whatever their type. Devices, pipes and sockets fail the type test.
        if (archive_entry_hardlink(entry) != nullptr || (type != AE_IFREG && type != AE_IFDIR && type != AE_IFLNK))
            return fail(error, QStringLiteral("不允许的条目：") + QString::fromUtf8(name));
        // The mask keeps the read, write and execute bits and drops setuid, setgid and sticky:
        // 04755 becomes 0755.
        archive_entry_set_perm(entry, archive_entry_perm(entry) & 0777);
        archive_entry_set_pathname(entry, (prefix + name).constData());

        if (archive_write_header(writer.get(), entry) < ARCHIVE_WARN)
            return fail(error, text(writer.get()));
        // Folders and links are complete with their header; regular files have data to copy.
        if (type == AE_IFREG) {
            for (;;) {
                const void* block = nullptr;
                size_t size = 0;
                la_int64_t offset = 0;
                const int r = archive_read_data_block(reader.get(), &block, &size, &offset);
                if (r == ARCHIVE_EOF)
                    break;
                if (r < ARCHIVE_WARN)
                    return fail(error, text(reader.get()));
                if (archive_write_data_block(writer.get(), block, size, offset) < ARCHIVE_WARN)
                    return fail(error, text(writer.get()));
            }
        }
        if (archive_write_finish_entry(writer.get()) < ARCHIVE_WARN)
            return fail(error, text(writer.get()));
    }
    // Closing applies work that libarchive puts off, such as folder times and permissions, so it
    // can still fail after the last entry and has to be checked before reporting success.
    if (archive_write_close(writer.get()) < ARCHIVE_WARN)
        return fail(error, text(writer.get()));
    return true;
}

} // namespace ArchiveExtractor
