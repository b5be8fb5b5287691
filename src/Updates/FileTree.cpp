/*
 * Deletes a path of any kind, emptying folders from the inside out. remove handles the top by its
 * path, while emptyDirectory works relative to open folder descriptors and calls itself for each
 * subfolder. An entry that vanishes meanwhile (ENOENT) counts as removed.
 */
#include "Updates/FileTree.h"

#include <QFile>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace FileTree {
namespace {

// Empties the directory open at `dirFd` (which it closes), depth first, relative to it.
bool emptyDirectory(int dirFd, int depth)
{
    // Each level holds a folder open, so the limit bounds descriptors as well as stack.
    if (depth > 256) {
        ::close(dirFd);
        return false;
    }
    DIR* dir = ::fdopendir(dirFd);
    if (dir == nullptr) {
        ::close(dirFd);
        return false;
    }
    bool ok = true;
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0)
            continue;
        struct stat st {};
        if (::fstatat(dirfd(dir), name, &st, AT_SYMLINK_NOFOLLOW) != 0) {
            // Any other error is remembered, but the loop goes on and removes what it can.
            ok = ok && errno == ENOENT;
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes this fail if a link has replaced the folder since fstatat, so
            // nothing outside is emptied.
            const int child = ::openat(dirfd(dir), name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (child < 0 || !emptyDirectory(child, depth + 1)) {
                ok = false;
                continue;
            }
            if (::unlinkat(dirfd(dir), name, AT_REMOVEDIR) != 0 && errno != ENOENT)
                ok = false;
        } else if (::unlinkat(dirfd(dir), name, 0) != 0 && errno != ENOENT) {
            ok = false;
        }
    }
    ::closedir(dir);
    return ok;
}

} // namespace

bool remove(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    struct stat st {};
    if (::lstat(native.constData(), &st) != 0)
        return errno == ENOENT;
    // lstat describes a link itself, so a link to a folder is unlinked here.
    if (!S_ISDIR(st.st_mode))
        return ::unlink(native.constData()) == 0 || errno == ENOENT;
    const int fd = ::open(native.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return false;
    // The result is not needed: rmdir fails on a folder that still holds something, so it alone
    // decides.
    emptyDirectory(fd, 0);
    return ::rmdir(native.constData()) == 0 || errno == ENOENT;
}

} // namespace FileTree
