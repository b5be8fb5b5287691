#include "Storage/Paths.h"

#include "Storage/DataLayout.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Paths {

namespace {

// sockaddr_un's sun_path holds 108 bytes with the terminating NUL.
constexpr qsizetype socketPathBytes = 107;
// "/" and eight hex digits and "-" (controlPathPrefixFor), ssh's "%C" (40 hex digits) and the
// "." and 16 characters that ssh's master appends to the path it binds first.
constexpr qsizetype socketNameBytes = 1 + 9 + 40 + 17;

} // namespace

bool fitsSocketPaths(const QString& controlDirectory)
{
    return QFile::encodeName(controlDirectory).size() + socketNameBytes <= socketPathBytes;
}

QString resolveControlDirectory(const QString& xdgRuntimeDir, unsigned uid)
{
    if (!xdgRuntimeDir.isEmpty() && xdgRuntimeDir.startsWith(QLatin1Char('/'))) {
        const QString directory = QDir::cleanPath(xdgRuntimeDir + QLatin1String("/yendar"));
        if (fitsSocketPaths(directory))
            return directory;
    }
    // Short whatever the uid: judged like any folder in /tmp before ssh may put a socket there.
    return QStringLiteral("/tmp/yendar-%1").arg(uid);
}

QString controlPathPrefixFor(const QString& controlDirectory, const QString& dataDirectory)
{
    QString path = dataDirectory;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    std::uint64_t h = 5381;
    for (unsigned char byte : path.toUtf8())
        h = h * 33 + byte;
    const auto low = static_cast<std::uint32_t>(h & 0xffffffffu);
    return controlDirectory + QLatin1Char('/')
        + QStringLiteral("%1").arg(low, 8, 16, QLatin1Char('0')) + QLatin1Char('-');
}

std::optional<QString> controlPathPrefix(const DataLayout& layout)
{
    if (layout.controlDirectory().isEmpty() || !fitsSocketPaths(layout.controlDirectory())
        || !makePrivateDirectory(layout.controlDirectory()))
        return std::nullopt;
    return controlPathPrefixFor(layout.controlDirectory(), layout.directory());
}

bool ensure(const QString& directory)
{
    const QByteArray path = QFile::encodeName(QDir::cleanPath(directory));
    if (path.isEmpty())
        return false;
    // Create each missing component with 0700; existing parents are left as they are.
    for (qsizetype i = 1; i <= path.size(); ++i) {
        if (i != path.size() && path[i] != '/')
            continue;
        const QByteArray part = path.left(i);
        if (::mkdir(part.constData(), 0700) != 0 && errno != EEXIST)
            return false;
    }
    struct stat st {};
    if (::stat(path.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    if ((st.st_mode & 07777) != 0700)
        ::chmod(path.constData(), 0700);
    return true;
}

bool isPrivateDirectory(const QString& directory)
{
    struct stat st {};
    if (::lstat(QFile::encodeName(directory).constData(), &st) != 0)
        return false;
    return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 07777) == 0700;
}

bool makePrivateDirectory(const QString& directory)
{
    const QFileInfo info(QDir::cleanPath(directory));
    const QByteArray name = QFile::encodeName(info.fileName());
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    const int parent = ::open(QFile::encodeName(info.absolutePath()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (parent < 0)
        return false;
    // Another account may place a link at the name at any moment: whatever stands there is
    // judged by what opening it without following a link gives, never by an earlier look.
    if (::mkdirat(parent, name.constData(), 0700) != 0 && errno != EEXIST) {
        ::close(parent);
        return false;
    }
    const int fd = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(parent);
    if (fd < 0)
        return false;
    struct stat st {};
    bool ok = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid();
    if (ok && (st.st_mode & 07777) != 0700)
        ok = ::fchmod(fd, 0700) == 0;
    ::close(fd);
    return ok;
}

} // namespace Paths
