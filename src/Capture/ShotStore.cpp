#include "Capture/ShotStore.h"

#include "Capture/ImageStore.h"
#include "Capture/PurgeClock.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotDecision.h"
#include "Core/ShotName.h"
#include "Storage/Log.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"

#include <QSet>

#include <algorithm>
#include <charconv>

namespace {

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

std::optional<QDateTime> newestTime(const QList<Shot>& shots)
{
    std::optional<QDateTime> newest;
    for (const Shot& shot : shots)
        if (shot.ts.isValid() && (!newest || shot.ts > *newest))
            newest = shot.ts;
    return newest;
}

QString hours(qint64 ms)
{
    return QString::number(double(ms) / 3'600'000.0, 'f', 1);
}

QString doubtText(const PurgeClock::Doubt& doubt)
{
    switch (doubt.kind) {
    case PurgeClock::Doubt::Kind::recordsAhead:
        return QStringLiteral("记录里最新的截图比现在晚 %1 小时").arg(hours(doubt.ms));
    case PurgeClock::Doubt::Kind::clockMoved:
        return QStringLiteral("时钟自上次清理被调了 %1 小时").arg(hours(doubt.ms));
    case PurgeClock::Doubt::Kind::sinceRecords:
        break;
    }
    return QStringLiteral("距记录里最新的截图已过 %1 小时，无从核对时钟").arg(hours(doubt.ms));
}

QString fileText(const ShotFiles::Purged::File& file)
{
    return file.name + QStringLiteral("（") + file.mtime.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"))
        + QStringLiteral("）");
}

} // namespace

ShotStore::ShotStore(StateStore& stateStore, Sequencer& sequencer, const QDateTime& now, QObject* parent)
    : QObject(parent),
      stateStore_(stateStore),
      sequencer_(sequencer),
      files_(stateStore.store().layout().shotsFolder()),
      shots_(stateStore.state().shots),
      selectedName_(stateStore.state().selectedName),
      lastHash_(stateStore.state().lastHash)
{
    restore(now);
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

QString ShotStore::refusalText(ShotRefusal refusal, const Settings& settings)
{
    switch (refusal) {
    case ShotRefusal::paused:
        return QStringLiteral("已暂停");
    case ShotRefusal::noServer:
        return QStringLiteral("没有开着的服务器");
    case ShotRefusal::tooFast:
        return QStringLiteral("太快了");
    case ShotRefusal::dailyLimit:
        return dailyLimitReason(settings.dailyLimit);
    case ShotRefusal::numberLimit:
        return numberLimitReason();
    case ShotRefusal::tooBig:
        return tooBigReason(settings.maxShotBytes);
    case ShotRefusal::writeFailed:
        break;
    }
    return QStringLiteral("写文件失败");
}

ShotStore::Handled ShotStore::skipped(ShotRefusal refusal, const Settings& settings) const
{
    return Handled::skipped(refusal, refusalText(refusal, settings));
}

std::optional<ShotStore::Handled> ShotStore::refusal(const Settings& settings, bool hasEnabledServer,
                                                     const Moment& at) const
{
    const DayCounter seq = sequencer_.current();
    ShotDecision::Gate gate;
    gate.paused = paused_;
    gate.hasEnabledServer = hasEnabledServer;
    gate.saveWhenNoServer = settings.saveWhenNoServer;
    if (lastAcceptedMs_)
        gate.sinceLastAcceptedMs = at.elapsedMs - *lastAcceptedMs_;
    gate.todayCount = todayCount(at.wall);
    gate.dailyLimit = settings.dailyLimit;
    gate.numbersUsedUp = seq.date == ShotName::dayKey(at.wall) && seq.n >= maxNumber;
    if (const auto refused = ShotDecision::refusal(gate))
        return skipped(*refused, settings);
    return std::nullopt;
}

ShotStore::Handled ShotStore::handle(QImage image, const Settings& settings, bool hasEnabledServer, const Moment& at)
{
    if (auto refused = refusal(settings, hasEnabledServer, at))
        return *refused;
    return place(encode(std::move(image), settings), settings, hasEnabledServer, at);
}

std::optional<StoredImage> ShotStore::encode(QImage image, const Settings& settings)
{
    return ImageStore::encode(std::move(image), settings.maxLongSide, settings.maxShotBytes, jpegQuality);
}

std::optional<qint64> ShotStore::lastShotAge(const Moment& at) const
{
    if (shots_.isEmpty())
        return std::nullopt;
    const Shot& last = shots_.last();
    if (lastAcceptedMs_ && last.name == lastAcceptedName_)
        return at.elapsedMs - *lastAcceptedMs_;
    // Taken before this run: only the wall clock knows, and a clock set back tells nothing.
    const qint64 age = last.ts.msecsTo(at.wall);
    return age >= 0 ? std::optional<qint64>(age) : std::nullopt;
}

ShotStore::Handled ShotStore::place(const std::optional<StoredImage>& stored, const Settings& settings,
                                    bool hasEnabledServer, const Moment& at)
{
    catchUpDay(at.wall);
    if (auto refused = refusal(settings, hasEnabledServer, at))
        return *refused;
    if (!stored)
        return skipped(ShotRefusal::tooBig, settings);

    const Shot* last = shots_.isEmpty() ? nullptr : &shots_.last();
    const bool lastIsOwnFile = last && files_.ownFile(*last);
    const RowSignature* lastRows = last && last->name == lastAcceptedName_ ? &lastRows_ : nullptr;
    switch (ShotDecision::placement(*stored, lastHash_, last, lastIsOwnFile, lastRows, lastShotAge(at))) {
    case ShotDecision::Placement::duplicate:
        return Handled::duplicate();
    case ShotDecision::Placement::overwrite:
        return overwriteLast(*stored, settings, at);
    case ShotDecision::Placement::newShot:
        break;
    }
    return storeNew(*stored, settings, at);
}

ShotStore::Handled ShotStore::overwriteLast(const StoredImage& stored, const Settings& settings, const Moment& at)
{
    Shot& shot = shots_.last();
    if (const auto error = ImageStore::write(stored.data, shot.localPath)) {
        Log::write(QStringLiteral("覆盖截图%1 失败：%2").arg(shot.n).arg(*error));
        return skipped(ShotRefusal::writeFailed, settings);
    }
    shot.ts = at.wall;
    shot.w = stored.width;
    shot.h = stored.height;
    shot.hash = stored.hash;
    shot.fingerprint = storedFingerprint(stored.fingerprint);
    shot.updated += 1;
    for (Upload& upload : shot.uploads)
        upload = Upload{Upload::State::pending, upload.remotePath, std::nullopt, std::nullopt};
    accepted(stored, at, shot.name);
    const int n = shot.n;
    const int updated = shot.updated;
    const QString name = shot.name;
    persist();
    Q_EMIT shotsChanged();
    Log::write(QStringLiteral("截图%1 已更新（第 %2 次）").arg(n).arg(updated));
    return Handled::saved(n, name, true);
}

ShotStore::Handled ShotStore::storeNew(const StoredImage& stored, const Settings& settings, const Moment& at)
{
    const QDateTime& now = at.wall;
    // The number is drawn before the write, so a failed write leaves a gap.
    const int n = sequencer_.next(now);
    const QString name = ShotName::make(n, now, stored.ext);
    const QString path = files_.dayDirectory(now.toLocalTime().date()) + QLatin1Char('/') + name;
    if (const auto error = ImageStore::write(stored.data, path)) {
        Log::write(QStringLiteral("保存截图%1 失败：%2").arg(n).arg(*error));
        return skipped(ShotRefusal::writeFailed, settings);
    }
    Shot shot;
    shot.n = n;
    shot.ts = now;
    shot.w = stored.width;
    shot.h = stored.height;
    shot.localPath = path;
    shot.name = name;
    shot.hash = stored.hash;
    shot.fingerprint = storedFingerprint(stored.fingerprint);
    shots_.append(std::move(shot));
    const bool hadSelection = selectedName_.has_value();
    selectedName_.reset();
    accepted(stored, at, name);
    persist();
    Q_EMIT shotsChanged();
    if (hadSelection)
        Q_EMIT selectedChanged();
    Log::write(QStringLiteral("截图%1 已保存 %2 %3x%4 %5 字节")
                   .arg(n)
                   .arg(name)
                   .arg(stored.width)
                   .arg(stored.height)
                   .arg(stored.data.size()));
    return Handled::saved(n, name, false);
}

void ShotStore::accepted(const StoredImage& stored, const Moment& at, const QString& name)
{
    lastHash_ = stored.hash;
    lastAcceptedMs_ = at.elapsedMs;
    lastAcceptedName_ = name;
    lastRows_ = stored.rows;
}

ShotSection ShotStore::section() const
{
    return {shots_, lastHash_, selected(), selectedName_};
}

void ShotStore::persist()
{
    stateStore_.save(section());
}

void ShotStore::setShots(QList<Shot> shots)
{
    shots_ = std::move(shots);
    Q_EMIT shotsChanged();
}

void ShotStore::restore(const QDateTime& now)
{
    QList<Shot> listed;
    for (Shot shot : std::as_const(shots_)) {
        // Paths come from a file: only our own shot files count, and only as regular files.
        const std::optional<QString> path = files_.rebased(shot);
        if (!path || !ShotFiles::isRegularFile(*path))
            continue;
        shot.localPath = *path;
        listed.append(std::move(shot));
    }
    newestAtStart_ = newestTime(listed);
    const QDateTime cutoff = now.addSecs(-restoreWindowSecs);
    QList<Shot> kept;
    QSet<QString> known;
    for (const Shot& shot : std::as_const(listed)) {
        if (shot.ts < cutoff)
            continue;
        kept.append(shot);
        known.insert(shot.localPath);
    }
    if (const qsizetype aged = listed.size() - kept.size(); aged > 0)
        Log::write(QStringLiteral("本地恢复：去掉 %1 条超过 %2 小时的记录").arg(aged).arg(restoreWindowSecs / 3600));

    // Files of yesterday and today that state.json does not list (written just before a crash).
    const QDate today = now.toLocalTime().date();
    const ShotFiles::Scan found = files_.scan({today.addDays(-1), today}, known, cutoff);
    kept.append(found.unlisted);
    std::stable_sort(kept.begin(), kept.end(), [](const Shot& a, const Shot& b) {
        if (a.ts != b.ts)
            return a.ts < b.ts;
        return a.n < b.n;
    });
    setShots(std::move(kept));
    // A file from before selections went by name keeps only the number.
    if (!selectedName_ && stateStore_.state().selected)
        if (const auto i = newestNumbered(*stateStore_.state().selected))
            selectedName_ = shots_[*i].name;
    sequencer_.recover(found.names, now);
    persist();
}

void ShotStore::catchUpDay(const QDateTime& now)
{
    if (sequencer_.current().date == ShotName::dayKey(now))
        return;
    // The day's files, and the records of shots whose file is gone.
    QStringList names = files_.names(now.toLocalTime().date());
    for (const Shot& shot : std::as_const(shots_))
        names.append(shot.name);
    sequencer_.recover(names, now);
}

void ShotStore::purgeLocal(int keepHours, qint64 maxBytes, const Moment& now)
{
    std::optional<QDateTime> newest = newestTime(shots_);
    if (!lastPurge_ && newestAtStart_ && (!newest || *newestAtStart_ > *newest))
        newest = newestAtStart_;
    const std::optional<PurgeClock::Doubt> doubt = PurgeClock::doubt(newest, lastPurge_, now);
    lastPurge_ = now;
    if (doubt)
        Log::write(QStringLiteral("本地清理：") + doubtText(*doubt)
                   + QStringLiteral("，这次不按时间删，下次清理再看"));
    const std::optional<int> ageLimit = doubt ? std::nullopt : std::optional<int>(keepHours);
    const ShotFiles::Purged purged = files_.purge(ageLimit, maxBytes, now.wall);

    // The records whose file is gone, or that are older than keepHours: a clock in doubt holds
    // back the files only.
    const QDateTime cutoff = now.wall.addSecs(-static_cast<qint64>(keepHours) * 3600);
    QList<Shot> kept;
    for (const Shot& shot : std::as_const(shots_))
        if (shot.ts >= cutoff && ShotFiles::exists(shot.localPath))
            kept.append(shot);
    const qsizetype dropped = shots_.size() - kept.size();
    if (purged.files() > 0 || dropped > 0) {
        QString line = QStringLiteral("本地清理：删 %1 个文件（超过 %2 小时 %3 个，超容量 %4 个，隐藏文件 %5 个）")
                           .arg(purged.files())
                           .arg(keepHours)
                           .arg(purged.aged)
                           .arg(purged.oversize)
                           .arg(purged.hidden);
        if (purged.oldest && purged.newest)
            line += QStringLiteral("，最老 ") + fileText(*purged.oldest) + QStringLiteral("，最新 ")
                + fileText(*purged.newest);
        line += QStringLiteral("；去掉 %1 条记录").arg(dropped);
        Log::write(line);
    }
    if (dropped > 0) {
        setShots(std::move(kept));
        persist();
    }
}

std::optional<int> ShotStore::selected() const
{
    if (!selectedName_)
        return std::nullopt;
    if (const auto i = indexNamed(*selectedName_))
        return shots_[*i].n;
    return std::nullopt;
}

void ShotStore::select(std::optional<QString> name)
{
    if (selectedName_ == name)
        return;
    selectedName_ = std::move(name);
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

std::optional<qsizetype> ShotStore::newestNumbered(int n) const
{
    for (qsizetype i = shots_.size() - 1; i >= 0; --i)
        if (shots_[i].n == n)
            return i;
    return std::nullopt;
}

std::optional<qsizetype> ShotStore::indexNamed(const QString& name) const
{
    for (qsizetype i = shots_.size() - 1; i >= 0; --i)
        if (shots_[i].name == name)
            return i;
    return std::nullopt;
}

std::optional<Shot> ShotStore::shotNamed(const QString& name) const
{
    if (const auto i = indexNamed(name))
        return shots_[*i];
    return std::nullopt;
}

std::optional<Shot> ShotStore::pick() const
{
    if (selectedName_)
        if (auto chosen = shotNamed(*selectedName_))
            return chosen;
    if (shots_.isEmpty())
        return std::nullopt;
    return shots_.last();
}

void ShotStore::setUpload(const QString& name, const QUuid& serverID, const Upload& upload)
{
    const auto i = indexNamed(name);
    if (!i)
        return;
    shots_[*i].uploads.insert(serverID.toString(QUuid::WithoutBraces).toUpper(), upload);
    persist();
    Q_EMIT shotsChanged();
}

void ShotStore::setUploadSoon(const QString& name, const QUuid& serverID, const Upload& upload, QObject* context,
                              std::function<void()> written)
{
    changeUploadAt(indexNamed(name), serverID, upload);
    // Also without the shot: whoever waits for the write still hears of it.
    stateStore_.saveSoon(section(), context, std::move(written));
}

void ShotStore::setUploadLater(const QString& name, const QUuid& serverID, const Upload& upload)
{
    if (changeUploadAt(indexNamed(name), serverID, upload))
        stateStore_.saveLater(section());
}

bool ShotStore::changeUploadAt(std::optional<qsizetype> i, const QUuid& serverID, const Upload& upload)
{
    if (!i)
        return false;
    shots_[*i].uploads.insert(serverID.toString(QUuid::WithoutBraces).toUpper(), upload);
    Q_EMIT shotsChanged();
    return true;
}

void ShotStore::markPasted(const QString& name)
{
    const auto found = indexNamed(name);
    if (!found)
        return;
    const qsizetype i = *found;
    shots_[i].pasted += 1;
    const bool clears = selectedName_ == shots_[i].name;
    if (clears)
        selectedName_.reset();
    persist();
    Q_EMIT shotsChanged();
    if (clears)
        Q_EMIT selectedChanged();
}

void ShotStore::remove(const QString& name)
{
    const auto found = indexNamed(name);
    if (!found)
        return;
    const qsizetype i = *found;
    if (const auto file = files_.ownFile(shots_[i]))
        ShotFiles::remove(*file);
    const bool clears = selectedName_ == shots_[i].name;
    shots_.removeAt(i);
    if (clears)
        selectedName_.reset();
    persist();
    Q_EMIT shotsChanged();
    if (clears)
        Q_EMIT selectedChanged();
}

void ShotStore::removeAll()
{
    for (const Shot& shot : std::as_const(shots_))
        if (const auto file = files_.ownFile(shot))
            ShotFiles::remove(*file);
    shots_.clear();
    const bool clears = selectedName_.has_value();
    selectedName_.reset();
    persist();
    Q_EMIT shotsChanged();
    if (clears)
        Q_EMIT selectedChanged();
}
