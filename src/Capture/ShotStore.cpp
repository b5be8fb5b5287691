#include "Capture/ShotStore.h"

#include "Capture/ImageStore.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotDecision.h"
#include "Core/ShotName.h"
#include "Storage/Log.h"
#include "Storage/Settings.h"
#include "Storage/StateStore.h"

#include <QFileInfo>
#include <QSet>
#include <QTimeZone>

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

QDateTime distantPast()
{
    return QDateTime::fromMSecsSinceEpoch(0, QTimeZone::utc());
}

} // namespace

ShotStore::ShotStore(StateStore& stateStore, Sequencer& sequencer, const QDateTime& now, QObject* parent)
    : QObject(parent),
      stateStore_(stateStore),
      sequencer_(sequencer),
      files_(stateStore.store().directory()),
      shots_(stateStore.state.shots),
      selectedName_(stateStore.state.selectedName),
      lastHash_(stateStore.state.lastHash),
      lastAcceptedAt_(distantPast())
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
                                                     const QDateTime& now) const
{
    const Seq seq = sequencer_.current();
    ShotDecision::Gate gate;
    gate.paused = paused_;
    gate.hasEnabledServer = hasEnabledServer;
    gate.saveWhenNoServer = settings.saveWhenNoServer;
    gate.now = now;
    gate.lastAcceptedAt = lastAcceptedAt_;
    gate.todayCount = todayCount(now);
    gate.dailyLimit = settings.dailyLimit;
    gate.numbersUsedUp = seq.date == ShotName::dayKey(now) && seq.n >= maxNumber;
    if (const auto refused = ShotDecision::refusal(gate))
        return skipped(*refused, settings);
    return std::nullopt;
}

ShotStore::Handled ShotStore::handle(QImage image, const Settings& settings, bool hasEnabledServer, const QDateTime& now)
{
    if (auto refused = refusal(settings, hasEnabledServer, now))
        return *refused;
    return place(encode(std::move(image), settings), settings, hasEnabledServer, now);
}

std::optional<StoredImage> ShotStore::encode(QImage image, const Settings& settings)
{
    return ImageStore::encode(std::move(image), settings.maxLongSide, settings.maxShotBytes, jpegQuality);
}

ShotStore::Handled ShotStore::place(const std::optional<StoredImage>& stored, const Settings& settings,
                                    bool hasEnabledServer, const QDateTime& now)
{
    if (auto refused = refusal(settings, hasEnabledServer, now))
        return *refused;
    if (!stored)
        return skipped(ShotRefusal::tooBig, settings);

    const Shot* last = shots_.isEmpty() ? nullptr : &shots_.last();
    const bool lastIsOwnFile = last && files_.ownFile(*last);
    const RowSignature* lastRows = last && last->name == lastRowsOf_ ? &lastRows_ : nullptr;
    switch (ShotDecision::placement(*stored, lastHash_, last, lastIsOwnFile, lastRows, now)) {
    case ShotDecision::Placement::duplicate:
        return Handled::duplicate();
    case ShotDecision::Placement::overwrite: {
        Shot& shot = shots_.last();
        if (const auto error = ImageStore::write(stored->data, shot.localPath)) {
            Log::write(QStringLiteral("覆盖截图%1 失败：%2").arg(shot.n).arg(*error));
            return skipped(ShotRefusal::writeFailed, settings);
        }
        shot.ts = now;
        shot.w = stored->width;
        shot.h = stored->height;
        shot.hash = stored->hash;
        shot.fingerprint = storedFingerprint(stored->fingerprint);
        shot.updated += 1;
        lastRows_ = stored->rows;
        for (Upload& upload : shot.uploads)
            upload = Upload{Upload::State::pending, upload.remotePath, std::nullopt, std::nullopt};
        lastHash_ = stored->hash;
        lastAcceptedAt_ = now;
        const int n = shot.n;
        const int updated = shot.updated;
        persist();
        Q_EMIT shotsChanged();
        Log::write(QStringLiteral("截图%1 已更新（第 %2 次）").arg(n).arg(updated));
        return Handled::saved(n, true);
    }
    case ShotDecision::Placement::newShot:
        break;
    }

    // The number is drawn before the write, so a failed write leaves a gap.
    const int n = sequencer_.next(now);
    const QString name = ShotName::make(n, now, stored->ext);
    const QString path = files_.dayDirectory(now.toLocalTime().date()) + QLatin1Char('/') + name;
    if (const auto error = ImageStore::write(stored->data, path)) {
        Log::write(QStringLiteral("保存截图%1 失败：%2").arg(n).arg(*error));
        return skipped(ShotRefusal::writeFailed, settings);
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
    lastRowsOf_ = shot.name;
    lastRows_ = stored->rows;
    shots_.append(std::move(shot));
    const bool hadSelection = selectedName_.has_value();
    selectedName_.reset();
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

void ShotStore::copyToState()
{
    stateStore_.state.shots = shots_;
    stateStore_.state.selected = selected();
    stateStore_.state.selectedName = selectedName_;
    stateStore_.state.lastHash = lastHash_;
}

void ShotStore::persist()
{
    copyToState();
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
        if (!files_.ownFile(shot) || QFileInfo(shot.localPath).fileName() != shot.name
            || !ShotFiles::isRegularFile(shot.localPath) || shot.ts < cutoff)
            continue;
        kept.append(shot);
        known.insert(shot.localPath);
    }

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
    if (!selectedName_ && stateStore_.state.selected)
        if (const auto chosen = shot(*stateStore_.state.selected))
            selectedName_ = chosen->name;
    sequencer_.recover(found.names, now);
    persist();
}

void ShotStore::purgeLocal(int keepHours, qint64 maxBytes, const QDateTime& now)
{
    files_.purge(keepHours, maxBytes, now);

    // The records whose file is gone, or that are older than the files kept.
    const QDateTime cutoff = now.addSecs(-static_cast<qint64>(keepHours) * 3600);
    QList<Shot> kept;
    for (const Shot& shot : std::as_const(shots_))
        if (shot.ts >= cutoff && ShotFiles::exists(shot.localPath))
            kept.append(shot);
    if (kept.size() != shots_.size()) {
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

void ShotStore::setSelected(std::optional<int> n)
{
    std::optional<QString> name;
    if (n)
        if (const auto chosen = shot(*n))
            name = chosen->name;
    select(name);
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

void ShotStore::setUpload(int n, const QUuid& serverID, const Upload& upload)
{
    if (const auto i = index(n))
        setUploadAt(*i, serverID, upload);
}

void ShotStore::setUpload(const QString& name, const QUuid& serverID, const Upload& upload)
{
    if (const auto i = indexNamed(name))
        setUploadAt(*i, serverID, upload);
}

void ShotStore::setUploadAt(qsizetype i, const QUuid& serverID, const Upload& upload)
{
    shots_[i].uploads.insert(serverID.toString(QUuid::WithoutBraces).toUpper(), upload);
    persist();
    Q_EMIT shotsChanged();
}

void ShotStore::setUploadSoon(int n, const QUuid& serverID, const Upload& upload, QObject* context,
                              std::function<void()> written)
{
    setUploadSoonAt(index(n), serverID, upload, context, std::move(written));
}

void ShotStore::setUploadSoon(const QString& name, const QUuid& serverID, const Upload& upload, QObject* context,
                              std::function<void()> written)
{
    setUploadSoonAt(indexNamed(name), serverID, upload, context, std::move(written));
}

void ShotStore::setUploadSoonAt(std::optional<qsizetype> i, const QUuid& serverID, const Upload& upload,
                                QObject* context, std::function<void()> written)
{
    changeUploadAt(i, serverID, upload);
    // Also without the shot: whoever waits for the write still hears of it.
    stateStore_.saveSoon(context, std::move(written));
}

void ShotStore::setUploadLater(const QString& name, const QUuid& serverID, const Upload& upload)
{
    if (changeUploadAt(indexNamed(name), serverID, upload))
        stateStore_.saveLater();
}

bool ShotStore::changeUploadAt(std::optional<qsizetype> i, const QUuid& serverID, const Upload& upload)
{
    if (!i)
        return false;
    shots_[*i].uploads.insert(serverID.toString(QUuid::WithoutBraces).toUpper(), upload);
    copyToState();
    Q_EMIT shotsChanged();
    return true;
}

void ShotStore::markPasted(int n)
{
    if (const auto i = index(n))
        markPastedAt(*i);
}

void ShotStore::markPasted(const QString& name)
{
    if (const auto i = indexNamed(name))
        markPastedAt(*i);
}

void ShotStore::markPastedAt(qsizetype i)
{
    shots_[i].pasted += 1;
    const bool clears = selectedName_ == shots_[i].name;
    if (clears)
        selectedName_.reset();
    persist();
    Q_EMIT shotsChanged();
    if (clears)
        Q_EMIT selectedChanged();
}

void ShotStore::remove(int n)
{
    if (const auto i = index(n))
        removeAt(*i);
}

void ShotStore::remove(const QString& name)
{
    if (const auto i = indexNamed(name))
        removeAt(*i);
}

void ShotStore::removeAt(qsizetype i)
{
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
