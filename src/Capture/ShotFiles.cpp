#include "Capture/ShotFiles.h"

#include "Capture/ImageStore.h"
#include "Core/ShotName.h"
#include "Storage/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool isDayFolderName(const QString& name)
{
    static const QRegularExpression pattern(QRegularExpression::anchoredPattern(QStringLiteral("[0-9]{4}-[0-9]{2}-[0-9]{2}")));
    return pattern.match(name).hasMatch();
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

std::optional<struct stat> linkStat(const QString& path)
{
    struct stat st {};
    if (::lstat(native(path).constData(), &st) != 0)
        return std::nullopt;
    return st;
}

bool isRealDirectory(const QString& path)
{
    const auto st = linkStat(path);
    return st && S_ISDIR(st->st_mode);
}

// The names in a directory, dot files included, without following a link to it; nothing
// when it cannot be listed.
std::optional<QStringList> listNames(const QString& directory)
{
    const int fd = ::open(native(directory).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    DIR* dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return std::nullopt;
    }
    QStringList names;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String(".."))
            names.append(name);
    }
    ::closedir(dir);
    names.sort();
    return names;
}

} // namespace

ShotFiles::ShotFiles(const QString& shotsFolder) : shotsDir_(QDir::cleanPath(shotsFolder))
{
}

QString ShotFiles::dayDirectory(const QDate& day) const
{
    return shotsDir_ + QLatin1Char('/') + ImageStore::dayDirName(day);
}

bool ShotFiles::isShotPath(const QString& path, const QString& shotsFolder)
{
    const QString prefix = QDir::cleanPath(shotsFolder) + QLatin1Char('/');
    if (!path.startsWith(prefix))
        return false;
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'));
    return parts.size() == 2 && isDayFolderName(parts[0]) && ShotName::isValid(parts[1]);
}

std::optional<QString> ShotFiles::ownFile(const Shot& shot) const
{
    if (!isShotPath(shot.localPath, shotsDir_))
        return std::nullopt;
    return shot.localPath;
}

std::optional<QString> ShotFiles::rebased(const Shot& shot) const
{
    if (const auto own = ownFile(shot))
        return QFileInfo(*own).fileName() == shot.name ? own : std::nullopt;
    const QStringList parts = shot.localPath.split(QLatin1Char('/'));
    if (parts.size() < 2 || parts.last() != shot.name)
        return std::nullopt;
    const QString path = shotsDir_ + QLatin1Char('/') + parts[parts.size() - 2] + QLatin1Char('/') + shot.name;
    if (!isShotPath(path, shotsDir_))
        return std::nullopt;
    return path;
}

bool ShotFiles::exists(const QString& path)
{
    return linkStat(path).has_value();
}

bool ShotFiles::isRegularFile(const QString& path)
{
    const auto st = linkStat(path);
    return st && S_ISREG(st->st_mode);
}

void ShotFiles::remove(const QString& path)
{
    ::unlink(native(path).constData());
}

QStringList ShotFiles::names(const QDate& day) const
{
    QStringList names = listNames(dayDirectory(day)).value_or(QStringList());
    names.removeIf([](const QString& name) { return !ShotName::isValid(name); });
    return names;
}

ShotFiles::Scan ShotFiles::scan(const QList<QDate>& days, const QSet<QString>& known, const QDateTime& cutoff) const
{
    Scan scan;
    QSet<QString> seen = known;
    for (const QDate& day : days) {
        const QString folder = dayDirectory(day);
        for (const QString& name : names(day)) {
            const auto parts = ShotName::parse(name);
            if (!parts)
                continue;
            scan.names.append(name);
            const QString path = folder + QLatin1Char('/') + name;
            if (seen.contains(path) || !isRegularFile(path))
                continue;
            const QDateTime ts = QDateTime::fromString(parts->day + parts->time, QStringLiteral("yyyyMMddHHmmss"));
            if (!ts.isValid() || ts < cutoff)
                continue;
            Shot shot;
            shot.n = parts->n;
            shot.ts = ts;
            if (const auto size = ImageStore::pixelSize(path)) {
                shot.w = size->width();
                shot.h = size->height();
            }
            QFile file(path);
            shot.hash = file.open(QIODevice::ReadOnly) ? ImageStore::md5(file.readAll()) : QString();
            shot.localPath = path;
            shot.name = name;
            scan.unlisted.append(std::move(shot));
            seen.insert(path);
        }
    }
    return scan;
}

namespace {

// A file the clean-up looks at.
struct PurgeEntry {
    QString path;
    QDateTime mtime;
    qint64 size = 0;
};

// Removes the file, counts it and keeps the oldest and newest removed.
void purgeFile(const PurgeEntry& entry, int& count, ShotFiles::Purged& purged)
{
    ShotFiles::remove(entry.path);
    ++count;
    const ShotFiles::Purged::File file{QFileInfo(entry.path).fileName(), entry.mtime};
    if (!purged.oldest || entry.mtime < purged.oldest->mtime)
        purged.oldest = file;
    if (!purged.newest || entry.mtime > purged.newest->mtime)
        purged.newest = file;
}

// Age pass: old files and dot files go. Links are judged and removed as themselves; folders
// inside a day folder are left alone. The files that stay.
QList<PurgeEntry> purgeByAge(const QString& shotsDir, const std::optional<QDateTime>& cutoff, const QDateTime& now,
                             ShotFiles::Purged& purged)
{
    QList<PurgeEntry> entries;
    for (const QString& day : listNames(shotsDir).value_or(QStringList())) {
        if (!isDayFolderName(day))
            continue;
        const QString folder = shotsDir + QLatin1Char('/') + day;
        for (const QString& name : listNames(folder).value_or(QStringList())) {
            const QString path = folder + QLatin1Char('/') + name;
            const auto st = linkStat(path);
            if (st && S_ISDIR(st->st_mode))
                continue;
            const QDateTime mtime = st ? QDateTime::fromSecsSinceEpoch(st->st_mtim.tv_sec, QTimeZone::utc()) : now;
            const qint64 size = st ? static_cast<qint64>(st->st_size) : 0;
            if (name.startsWith(QLatin1Char('.'))) {
                purgeFile({path, mtime, size}, purged.hidden, purged);
                continue;
            }
            if (cutoff && mtime < *cutoff) {
                purgeFile({path, mtime, size}, purged.aged, purged);
                continue;
            }
            entries.append({path, mtime, size});
        }
    }
    return entries;
}

// Size pass: the oldest first until the rest fits; today's files take part too.
void purgeBySize(QList<PurgeEntry> entries, qint64 maxBytes, ShotFiles::Purged& purged)
{
    qint64 total = 0;
    for (const PurgeEntry& entry : std::as_const(entries))
        total += entry.size;
    if (total <= maxBytes)
        return;
    std::stable_sort(entries.begin(), entries.end(),
                     [](const PurgeEntry& a, const PurgeEntry& b) { return a.mtime < b.mtime; });
    for (const PurgeEntry& entry : std::as_const(entries)) {
        if (total <= maxBytes)
            break;
        purgeFile(entry, purged.oversize, purged);
        total -= entry.size;
        Log::write(QStringLiteral("本地超过容量上限，删最老的 ") + QFileInfo(entry.path).fileName());
    }
}

// Folder pass: empty folders of other days, and stray non-folders, go; never recursively.
void purgeFolders(const QString& shotsDir, const QDateTime& now)
{
    const QString todayName = ImageStore::dayDirName(now);
    const auto names = listNames(shotsDir);
    if (!names)
        return;
    for (const QString& name : *names) {
        if (name == todayName)
            continue;
        const QString path = shotsDir + QLatin1Char('/') + name;
        if (!isRealDirectory(path)) {
            ShotFiles::remove(path);
            continue;
        }
        const auto contents = listNames(path);
        if (!contents || contents->isEmpty())
            ::rmdir(native(path).constData());
    }
}

} // namespace

ShotFiles::Purged ShotFiles::purge(std::optional<int> keepHours, qint64 maxBytes, const QDateTime& now) const
{
    std::optional<QDateTime> cutoff;
    if (keepHours)
        cutoff = now.addSecs(-static_cast<qint64>(*keepHours) * 3600);
    Purged purged;
    purgeBySize(purgeByAge(shotsDir_, cutoff, now, purged), maxBytes, purged);
    purgeFolders(shotsDir_, now);
    return purged;
}
