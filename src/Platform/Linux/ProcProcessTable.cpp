/*
 * Answers process queries by reading files below root_ afresh each time, keeping no cache. The
 * listing walks the numeric folder names and reads each one's stat and then status, while the
 * single-pid queries go straight to their file. The static parsers take only bytes, and a failure
 * at any step leaves the entry out or gives none.
 */
#include "Platform/Linux/ProcProcessTable.h"

#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace {

// The whole of a /proc file (their sizes read as 0, so read to the end). None when the file
// cannot be opened or read, which is what a process that just ended gives.
std::optional<QByteArray> readWhole(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    QByteArray bytes;
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got > 0) {
            // A short read is normal, so reading goes on until 0 says the end; a read interrupted
            // by a signal (EINTR) is repeated.
            bytes.append(buffer, got);
        } else if (got == 0) {
            break;
        } else if (errno != EINTR) {
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

// Accepts digits only, so "self", "." and ".." give none.
std::optional<qint32> pidFromName(const char* name)
{
    qint64 value = 0;
    if (*name == '\0')
        return std::nullopt;
    for (const char* p = name; *p != '\0'; ++p) {
        if (*p < '0' || *p > '9')
            return std::nullopt;
        value = value * 10 + (*p - '0');
        // Checked after each digit, so value never gets far past the limit and cannot overflow:
        // "2147483647" passes, "2147483648" does not.
        if (value > 0x7fffffff)
            return std::nullopt;
    }
    return static_cast<qint32>(value);
}

} // namespace

ProcProcessTable::ProcProcessTable(QString procRoot)
    : root_(std::move(procRoot))
{
}

QList<ProcessTable::Process> ProcProcessTable::processes(const QString& name) const
{
    QList<Process> result;
    const QByteArray root = QFile::encodeName(root_);
    DIR* dir = ::opendir(root.constData());
    if (dir == nullptr)
        return result;
    while (const dirent* entry = ::readdir(dir)) {
        const std::optional<qint32> pid = pidFromName(entry->d_name);
        if (!pid)
            continue;
        const QByteArray base = root + '/' + entry->d_name + '/';
        const std::optional<QByteArray> stat = readWhole(base + "stat");
        if (!stat)
            continue;
        const std::optional<StatFields> fields = parseStat(*stat);
        // The name must match exactly. It is compared before status is opened, which spares a
        // second file read for each process of another name.
        if (!fields || fields->name != name)
            continue;
        const std::optional<QByteArray> status = readWhole(base + "status");
        if (!status)
            continue;
        const std::optional<quint32> euid = parseEffectiveUid(*status);
        if (!euid)
            continue;
        result.append(Process{*pid, fields->ppid, *euid, fields->name});
    }
    ::closedir(dir);
    return result;
}

std::optional<QStringList> ProcProcessTable::arguments(qint32 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<QByteArray> cmdline
        = readWhole(QFile::encodeName(root_) + '/' + QByteArray::number(pid) + "/cmdline");
    if (!cmdline)
        return std::nullopt;
    return splitArguments(*cmdline);
}

std::optional<qint32> ProcProcessTable::parent(qint32 pid) const
{
    if (pid <= 0)
        return std::nullopt;
    const std::optional<QByteArray> stat = readWhole(QFile::encodeName(root_) + '/' + QByteArray::number(pid) + "/stat");
    if (!stat)
        return std::nullopt;
    const std::optional<StatFields> fields = parseStat(*stat);
    if (!fields)
        return std::nullopt;
    // A parent of 0 is a valid answer, distinct from none.
    return fields->ppid;
}

std::optional<ProcProcessTable::StatFields> ProcProcessTable::parseStat(const QByteArray& stat)
{
    // For "42 (a) b) S 7 42 0" the first "(" and the last ")" enclose "a) b", and the rest splits
    // into "S", "7", "42", "0", so the parent is 7.
    const qsizetype open = stat.indexOf('(');
    const qsizetype close = stat.lastIndexOf(')');
    if (open < 0 || close < open)
        return std::nullopt;
    // After the name: " <state> <ppid> ...".
    const QList<QByteArray> rest = stat.mid(close + 1, 64).trimmed().split(' ');
    // Only 64 bytes behind the name are looked at. A third field proves that the parent's number
    // was not cut short.
    if (rest.size() < 3) // the fields run on behind the parent; a cut one is no number
        return std::nullopt;
    bool ok = false;
    const int ppid = rest.at(1).toInt(&ok);
    if (!ok || ppid < 0)
        return std::nullopt;
    return StatFields{QString::fromUtf8(stat.mid(open + 1, close - open - 1)), ppid};
}

std::optional<quint32> ProcProcessTable::parseEffectiveUid(const QByteArray& status)
{
    for (const QByteArray& line : status.split('\n')) {
        if (!line.startsWith("Uid:"))
            continue;
        // Real, effective, saved and file-system uid.
        const QList<QByteArray> ids = line.mid(4).simplified().split(' ');
        // "Uid:\t1000\t0\t0\t0" becomes "1000 0 0 0", whose second number gives 0, the effective
        // uid.
        if (ids.size() < 2)
            return std::nullopt;
        bool ok = false;
        const uint euid = ids.at(1).toUInt(&ok);
        return ok ? std::optional<quint32>(euid) : std::nullopt;
    }
    return std::nullopt;
}

std::optional<QStringList> ProcProcessTable::splitArguments(const QByteArray& cmdline)
{
    QStringList strings;
    qsizetype start = 0;
    for (;;) {
        // For "ls\0-l\0" the NULs at 2 and 5 give "ls" and "-l"; the search from 6 finds none and
        // ends the loop.
        const qsizetype end = cmdline.indexOf('\0', start);
        if (end < 0)
            break;
        strings.append(QString::fromUtf8(cmdline.constData() + start, end - start));
        start = end + 1;
    }
    // An empty cmdline, as kernel threads have, ends here.
    if (strings.isEmpty())
        return std::nullopt;
    return strings;
}
