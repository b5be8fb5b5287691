#include "Capture/ShotStore.h"

#include "Capture/Fingerprint.h"
#include "Capture/ImageStore.h"
#include "Capture/Sequencer.h"
#include "Core/ShotName.h"
#include "Storage/Log.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <QTimeZone>

#include <algorithm>
#include <charconv>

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

bool isRegularFile(const QString& path)
{
    const auto st = linkStat(path);
    return st && S_ISREG(st->st_mode);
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

// Removes a file or a link itself; never a directory, never what a link points to.
void removeEntry(const QString& path)
{
    ::unlink(native(path).constData());
}

// Fingerprint values go to state.json in the shortest text that reads back as the same float.
QList<double> storedFingerprint(const QList<float>& values)
{
    QList<double> out;
    out.reserve(values.size());
    char buffer[32];
    for (float value : values) {
        const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
        out.append(std::strtod(std::string(buffer, result.ptr).c_str(), nullptr));
    }
    return out;
}

QList<float> liveFingerprint(const QList<double>& values)
{
    QList<float> out;
    out.reserve(values.size());
    for (double value : values)
        out.append(static_cast<float>(value));
    return out;
}

QDateTime distantPast()
{
    return QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
}

} // namespace

ShotStore::ShotStore(StateStore& stateStore, Sequencer& sequencer, const QDateTime& now, QObject* parent)
    : QObject(parent),
      stateStore_(stateStore),
      sequencer_(sequencer),
      dataDir_(QDir::cleanPath(stateStore.store().directory())),
      shots_(stateStore.state.shots),
      selected_(stateStore.state.selected),
      lastHash_(stateStore.state.lastHash),
      lastAcceptedAt_(distantPast())
{
    restore(now);
}

QString ShotStore::shotsDir() const
{
    return dataDir_ + QStringLiteral("/shots");
}

bool ShotStore::isShotPath(const QString& path, const QString& dataDir)
{
    const QString prefix = QDir::cleanPath(dataDir) + QStringLiteral("/shots/");
    if (!path.startsWith(prefix))
        return false;
    const QStringList parts = path.mid(prefix.size()).split(QLatin1Char('/'));
    return parts.size() == 2 && isDayFolderName(parts[0]) && ShotName::isValid(parts[1]);
}

std::optional<QString> ShotStore::ownFile(const Shot& shot) const
{
    if (!isShotPath(shot.localPath, dataDir_))
        return std::nullopt;
    return shot.localPath;
}

QString ShotStore::tooBigReason(qint64 maxShotBytes)
{
    return QStringLiteral("图太大（压缩后仍超 %1MB）").arg(maxShotBytes / 1000000);
}

QString ShotStore::dailyLimitReason(int dailyLimit)
{
    return QStringLiteral("今天已到 %1 张上限").arg(dailyLimit);
}

QString ShotStore::numberLimitReason()
{
    return QStringLiteral("今天已到 %1 号上限").arg(maxNumber);
}

ShotStore::Handled ShotStore::handle(QImage image, const Settings& settings, bool hasEnabledServer, const QDateTime& now)
{
    if (paused_)
        return Handled::skipped(QStringLiteral("已暂停"));
    if (!hasEnabledServer && !settings.saveWhenNoServer)
        return Handled::skipped(QStringLiteral("没有开着的服务器"));
    // A clock set back counts as too fast.
    if (now < lastAcceptedAt_ || lastAcceptedAt_.msecsTo(now) < tooFastMs)
        return Handled::skipped(QStringLiteral("太快了"));
    if (todayCount(now) >= settings.dailyLimit)
        return Handled::skipped(dailyLimitReason(settings.dailyLimit));
    // Names carry at most four digits: a higher number would make a shot no server accepts.
    const Seq seq = sequencer_.current();
    if (seq.date == ShotName::dayKey(now) && seq.n >= maxNumber)
        return Handled::skipped(numberLimitReason());

    const auto stored = ImageStore::encode(std::move(image), settings.maxLongSide, settings.maxShotBytes, jpegQuality);
    if (!stored)
        return Handled::skipped(tooBigReason(settings.maxShotBytes));
    if (lastHash_ && *lastHash_ == stored->hash)
        return Handled::duplicate();

    if (!shots_.isEmpty()) {
        Shot& last = shots_.last();
        const auto lastParts = ShotName::parse(last.name);
        // An overwrite keeps the file name; when the new bytes are of the other format the
        // name would lie about them, so that image becomes a new shot.
        const bool sameFormat = lastParts && lastParts->ext == stored->ext;
        if (sameFormat && last.w == stored->width && last.h == stored->height
            && last.ts.secsTo(now) <= overwriteWindowSecs
            && Fingerprint::similar(stored->fingerprint, liveFingerprint(last.fingerprint), nearDuplicateThreshold)
            && ownFile(last)) {
            if (const auto error = ImageStore::write(stored->data, last.localPath)) {
                Log::write(QStringLiteral("覆盖截图%1 失败：%2").arg(last.n).arg(*error));
                return Handled::skipped(QStringLiteral("写文件失败"));
            }
            last.ts = now;
            last.w = stored->width;
            last.h = stored->height;
            last.hash = stored->hash;
            last.fingerprint = storedFingerprint(stored->fingerprint);
            last.updated += 1;
            for (Upload& upload : last.uploads)
                upload = Upload{Upload::State::pending, upload.remotePath, std::nullopt, std::nullopt};
            lastHash_ = stored->hash;
            lastAcceptedAt_ = now;
            const int n = last.n;
            const int updated = last.updated;
            persist();
            Q_EMIT shotsChanged();
            Log::write(QStringLiteral("截图%1 已更新（第 %2 次）").arg(n).arg(updated));
            return Handled::saved(n, true);
        }
    }

    // The number is drawn before the write, so a failed write leaves a gap.
    const int n = sequencer_.next(now);
    const QString name = ShotName::make(n, now, stored->ext);
    const QString path = shotsDir() + QLatin1Char('/') + ImageStore::dayDirName(now) + QLatin1Char('/') + name;
    if (const auto error = ImageStore::write(stored->data, path)) {
        Log::write(QStringLiteral("保存截图%1 失败：%2").arg(n).arg(*error));
        return Handled::skipped(QStringLiteral("写文件失败"));
    }
    Shot shot;
    shot.n = n;
    shot.ts = now;
    shot.w = stored->width;
    shot.h = stored->height;
    shot.localPath = path;
    shot.name = name;
    shot.hash = stored->hash;
    shot.fingerprint = storedFingerprint(stored->fingerprint);
    shots_.append(std::move(shot));
    const bool hadSelection = selected_.has_value();
    selected_.reset();
    lastHash_ = stored->hash;
    lastAcceptedAt_ = now;
    persist();
    Q_EMIT shotsChanged();
    if (hadSelection)
        Q_EMIT selectedChanged();
    Log::write(QStringLiteral("截图%1 已保存 %2 %3x%4 %5 字节")
                   .arg(n)
                   .arg(name)
                   .arg(stored->width)
                   .arg(stored->height)
                   .arg(stored->data.size()));
    return Handled::saved(n, false);
}

void ShotStore::persist()
{
    stateStore_.state.shots = shots_;
    stateStore_.state.selected = selected_;
    stateStore_.state.lastHash = lastHash_;
    stateStore_.save();
}

void ShotStore::setShots(QList<Shot> shots)
{
    shots_ = std::move(shots);
    Q_EMIT shotsChanged();
}

void ShotStore::restore(const QDateTime& now)
{
    // A fixed day here; the keepHours clean-up runs right after start.
    const QDateTime cutoff = now.addSecs(-86400);
    QList<Shot> kept;
    QSet<QString> known;
    for (const Shot& shot : std::as_const(shots_)) {
        // Paths come from a file: only our own shot files count, and only as regular files.
        if (!ownFile(shot) || QFileInfo(shot.localPath).fileName() != shot.name || !isRegularFile(shot.localPath)
            || shot.ts < cutoff)
            continue;
        kept.append(shot);
        known.insert(shot.localPath);
    }

    // Files of yesterday and today that state.json does not list (written just before a crash).
    QStringList found;
    const QDate today = now.toLocalTime().date();
    for (const QDate& day : {today.addDays(-1), today}) {
        const QString folder = shotsDir() + QLatin1Char('/') + ImageStore::dayDirName(day);
        const QStringList names = listNames(folder).value_or(QStringList());
        for (const QString& name : names) {
            const auto parts = ShotName::parse(name);
            if (!parts)
                continue;
            found.append(name);
            const QString path = folder + QLatin1Char('/') + name;
            if (known.contains(path) || !isRegularFile(path))
                continue;
            const QDateTime ts =
                QDateTime::fromString(parts->day + parts->time, QStringLiteral("yyyyMMddHHmmss"));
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
            kept.append(std::move(shot));
            known.insert(path);
        }
    }
    std::stable_sort(kept.begin(), kept.end(), [](const Shot& a, const Shot& b) {
        if (a.ts != b.ts)
            return a.ts < b.ts;
        return a.n < b.n;
    });
    setShots(std::move(kept));
    sequencer_.recover(found, now);
    persist();
}

void ShotStore::purgeLocal(int keepHours, qint64 maxBytes, const QDateTime& now)
{
    const QDateTime cutoff = now.addSecs(-static_cast<qint64>(keepHours) * 3600);
    struct Entry {
        QString path;
        QDateTime mtime;
        qint64 size = 0;
    };
    QList<Entry> entries;

    // Age pass: old files and dot files go. Links are judged and removed as themselves;
    // folders inside a day folder are left alone.
    for (const QString& day : listNames(shotsDir()).value_or(QStringList())) {
        if (!isDayFolderName(day))
            continue;
        const QString folder = shotsDir() + QLatin1Char('/') + day;
        for (const QString& name : listNames(folder).value_or(QStringList())) {
            const QString path = folder + QLatin1Char('/') + name;
            const auto st = linkStat(path);
            if (st && S_ISDIR(st->st_mode))
                continue;
            const QDateTime mtime = st ? QDateTime::fromSecsSinceEpoch(st->st_mtim.tv_sec, QTimeZone::utc()) : now;
            const qint64 size = st ? static_cast<qint64>(st->st_size) : 0;
            if (mtime < cutoff || name.startsWith(QLatin1Char('.'))) {
                removeEntry(path);
                continue;
            }
            entries.append({path, mtime, size});
        }
    }

    // Size pass: the oldest first until the rest fits; today's files take part too.
    qint64 total = 0;
    for (const Entry& entry : std::as_const(entries))
        total += entry.size;
    if (total > maxBytes) {
        std::stable_sort(entries.begin(), entries.end(),
                         [](const Entry& a, const Entry& b) { return a.mtime < b.mtime; });
        for (const Entry& entry : std::as_const(entries)) {
            if (total <= maxBytes)
                break;
            removeEntry(entry.path);
            total -= entry.size;
            Log::write(QStringLiteral("本地超过容量上限，删最老的 ") + QFileInfo(entry.path).fileName());
        }
    }

    // Folder pass: empty folders of other days, and stray non-folders, go; never recursively.
    const QString todayName = ImageStore::dayDirName(now);
    if (const auto names = listNames(shotsDir())) {
        for (const QString& name : *names) {
            if (name == todayName)
                continue;
            const QString path = shotsDir() + QLatin1Char('/') + name;
            if (!isRealDirectory(path)) {
                removeEntry(path);
                continue;
            }
            const auto contents = listNames(path);
            if (!contents || contents->isEmpty())
                ::rmdir(native(path).constData());
        }
    }

    // Record pass.
    QList<Shot> kept;
    for (const Shot& shot : std::as_const(shots_))
        if (shot.ts >= cutoff && linkStat(shot.localPath))
            kept.append(shot);
    if (kept.size() != shots_.size()) {
        setShots(std::move(kept));
        persist();
    }
}

void ShotStore::setSelected(std::optional<int> n)
{
    if (selected_ == n)
        return;
    selected_ = n;
    Q_EMIT selectedChanged();
}

void ShotStore::setPaused(bool paused)
{
    if (paused_ == paused)
        return;
    paused_ = paused;
    Q_EMIT pausedChanged();
}

int ShotStore::todayCount(const QDateTime& now) const
{
    const QString today = ShotName::dayKey(now);
    return static_cast<int>(std::count_if(shots_.begin(), shots_.end(),
                                          [&](const Shot& s) { return ShotName::dayKey(s.ts) == today; }));
}

int ShotStore::doneCount(const QUuid& serverID, const QDateTime& now) const
{
    const QString today = ShotName::dayKey(now);
    const QString key = serverID.toString(QUuid::WithoutBraces).toUpper();
    return static_cast<int>(std::count_if(shots_.begin(), shots_.end(), [&](const Shot& s) {
        const auto it = s.uploads.constFind(key);
        return ShotName::dayKey(s.ts) == today && it != s.uploads.constEnd() && it->state == Upload::State::done;
    }));
}

int ShotStore::doneAnyCount() const
{
    return static_cast<int>(std::count_if(shots_.begin(), shots_.end(), [](const Shot& s) {
        return std::any_of(s.uploads.begin(), s.uploads.end(),
                           [](const Upload& u) { return u.state == Upload::State::done; });
    }));
}

std::optional<qsizetype> ShotStore::index(int n) const
{
    for (qsizetype i = shots_.size() - 1; i >= 0; --i)
        if (shots_[i].n == n)
            return i;
    return std::nullopt;
}

std::optional<Shot> ShotStore::shot(int n) const
{
    if (const auto i = index(n))
        return shots_[*i];
    return std::nullopt;
}

std::optional<Shot> ShotStore::pick() const
{
    if (selected_)
        if (auto chosen = shot(*selected_))
            return chosen;
    if (shots_.isEmpty())
        return std::nullopt;
    return shots_.last();
}

void ShotStore::setUpload(int n, const QUuid& serverID, const Upload& upload)
{
    const auto i = index(n);
    if (!i)
        return;
    shots_[*i].uploads.insert(serverID.toString(QUuid::WithoutBraces).toUpper(), upload);
    persist();
    Q_EMIT shotsChanged();
}

void ShotStore::markPasted(int n)
{
    const auto i = index(n);
    if (!i)
        return;
    shots_[*i].pasted += 1;
    const bool clears = selected_ == n;
    if (clears)
        selected_.reset();
    persist();
    Q_EMIT shotsChanged();
    if (clears)
        Q_EMIT selectedChanged();
}

void ShotStore::remove(int n)
{
    const auto i = index(n);
    if (!i)
        return;
    if (const auto file = ownFile(shots_[*i]))
        removeEntry(*file);
    shots_.removeAt(*i);
    const bool clears = selected_ == n;
    if (clears)
        selected_.reset();
    persist();
    Q_EMIT shotsChanged();
    if (clears)
        Q_EMIT selectedChanged();
}

void ShotStore::removeAll()
{
    for (const Shot& shot : std::as_const(shots_))
        if (const auto file = ownFile(shot))
            removeEntry(*file);
    shots_.clear();
    const bool clears = selected_.has_value();
    selected_.reset();
    persist();
    Q_EMIT shotsChanged();
    if (clears)
        Q_EMIT selectedChanged();
}
