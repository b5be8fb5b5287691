#pragma once

#include "Capture/ShotFiles.h"
#include "Capture/ShotRefusal.h"
#include "Capture/StoredImage.h"
#include "Core/Moment.h"
#include "Storage/Shot.h"
#include "Storage/ShotSection.h"
#include "Storage/Upload.h"

#include <QDateTime>
#include <QImage>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class Sequencer;
class StateStore;
struct Settings;

// The one live list of local shots: decides for each clipboard image whether it becomes a new
// numbered shot, overwrites the last one in place or is refused; writes the image file and
// keeps state.json in step; restores the list from disk at start and cleans up old files.
// Main thread only; no lock.
//
// Numbers restart each day while shots live up to a day or more, so one number can name two
// shots: a shot is acted on by its file name.
class ShotStore : public QObject {
    Q_OBJECT
public:
    // The result of one capture.
    struct Handled {
        enum class Kind { skipped, saved, duplicate };
        Kind kind = Kind::skipped;
        std::optional<ShotRefusal> refusal; // skipped: why
        QString reason;                     // skipped: the refusal's text
        int n = 0;                          // saved
        QString name;                       // saved: the shot's file name
        bool isUpdate = false;

        static Handled skipped(ShotRefusal refusal, QString reason)
        {
            return {Kind::skipped, refusal, std::move(reason), 0, {}, false};
        }
        static Handled saved(int n, QString name, bool isUpdate)
        {
            return {Kind::saved, std::nullopt, {}, n, std::move(name), isUpdate};
        }
        static Handled duplicate() { return {Kind::duplicate, std::nullopt, {}, 0, {}, false}; }
        // A refusal the user is told about (too big, a daily limit); the others pass quietly.
        bool isShown() const
        {
            return refusal == ShotRefusal::tooBig || refusal == ShotRefusal::dailyLimit
                || refusal == ShotRefusal::numberLimit;
        }
        bool operator==(const Handled&) const = default;
    };

    // For a screenshot too big as PNG: text stays readable, the file shrinks several times.
    static constexpr double jpegQuality = 0.85;
    // The largest number a shot name can carry.
    static constexpr int maxNumber = 9999;

    // The records a start keeps, whatever the retention setting says: a break between two runs
    // brings back no older shot, whose path the servers may have purged already.
    static constexpr qint64 restoreWindowSecs = 24 * 3600;

    // Takes shots, selection and last hash from the state store, then restores from disk at
    // `now`, keeping the records of the restore window, and writes state.json.
    ShotStore(StateStore& stateStore, Sequencer& sequencer, const QDateTime& now, QObject* parent = nullptr);

    // `at`: the moment the image came; its wall time names the shot and its day, its monotonic
    // time measures the too-fast and overwrite windows.
    Handled handle(QImage image, const Settings& settings, bool hasEnabledServer, const Moment& at);
    // handle() in two halves, so that the costly one can run on another thread: encode() takes
    // no state of the store; place() asks the refusals again (the store may have changed
    // meanwhile), then refuses an image that no encoding fit (nothing) as too big, and stores.
    static std::optional<StoredImage> encode(QImage image, const Settings& settings);
    Handled place(const std::optional<StoredImage>& stored, const Settings& settings, bool hasEnabledServer,
                  const Moment& at);
    // The refusals of handle() that need no image, in its order; asked before a clipboard image
    // is decoded, so that a refused one costs nothing.
    std::optional<Handled> refusal(const Settings& settings, bool hasEnabledServer, const Moment& at) const;

    // Deletes files older than keepHours and dot files, then the oldest files while the total
    // is above maxBytes, then empty earlier day folders; drops records whose file is gone or
    // that are older than keepHours; logs what went. While the wall clock is in doubt
    // (PurgeClock) no file goes for its age, and the next run decides again; the records go
    // all the same.
    void purgeLocal(int keepHours, qint64 maxBytes, const Moment& now);

    const QList<Shot>& shots() const { return shots_; }
    // The shot picked in the panel goes by its file name.
    std::optional<QString> selectedName() const { return selectedName_; }
    void select(std::optional<QString> name);
    // The number of the selected shot, nothing when none is selected or it is gone.
    std::optional<int> selected() const;
    bool paused() const { return paused_; }
    void setPaused(bool paused);
    std::optional<QString> lastHash() const { return lastHash_; }

    int todayCount(const QDateTime& now) const;
    int doneCount(const QUuid& serverID, const QDateTime& now) const;
    int doneAnyCount() const;
    // The selected shot when it exists, else the newest; nothing when there are none.
    std::optional<Shot> pick() const;
    // By file name, which no two shots share.
    std::optional<Shot> shotNamed(const QString& name) const;
    std::optional<qsizetype> indexNamed(const QString& name) const;

    void setUpload(const QString& name, const QUuid& serverID, const Upload& upload);
    // The same change, written with every other one made in this event-loop turn in one save of
    // state.json at the turn's end; `written` runs after that save, unless `context` is gone.
    void setUploadSoon(const QString& name, const QUuid& serverID, const Upload& upload,
                       QObject* context = nullptr, std::function<void()> written = {});
    // A record of work in progress: shown at once, written with the next save (see
    // StateStore::saveLater).
    void setUploadLater(const QString& name, const QUuid& serverID, const Upload& upload);
    void markPasted(const QString& name);
    void remove(const QString& name);
    void removeAll();

    // The texts of the refusals.
    static QString refusalText(ShotRefusal refusal, const Settings& settings);
    static QString tooBigReason(qint64 maxShotBytes);
    static QString dailyLimitReason(int dailyLimit);
    static QString numberLimitReason();

Q_SIGNALS:
    void shotsChanged();
    void selectedChanged();
    void pausedChanged();

private:
    void restore(const QDateTime& now);
    // A day's numbers never go back: a counter of another day (a new day, or the clock set
    // back across midnight) first rises to the highest number the day of `now` already has.
    void catchUpDay(const QDateTime& now);
    // The newest shot with the number: how a state.json of old named its selected shot.
    std::optional<qsizetype> newestNumbered(int n) const;
    // How long ago the last listed shot was taken or overwritten, if that is known.
    std::optional<qint64> lastShotAge(const Moment& at) const;
    void persist();
    ShotSection section() const;
    void setShots(QList<Shot> shots);
    Handled skipped(ShotRefusal refusal, const Settings& settings) const;
    // place()'s two ways of storing an image that passed.
    Handled overwriteLast(const StoredImage& stored, const Settings& settings, const Moment& at);
    Handled storeNew(const StoredImage& stored, const Settings& settings, const Moment& at);
    // The image is the last one accepted, stored under `name`.
    void accepted(const StoredImage& stored, const Moment& at, const QString& name);
    bool changeUploadAt(std::optional<qsizetype> i, const QUuid& serverID, const Upload& upload);

    StateStore& stateStore_;
    Sequencer& sequencer_;
    ShotFiles files_;
    QList<Shot> shots_;
    std::optional<QString> selectedName_;
    bool paused_ = false;
    std::optional<QString> lastHash_;
    // The last image accepted in this run: when (monotonic), which shot it went to and the rows
    // of its picture.
    std::optional<qint64> lastAcceptedMs_;
    QString lastAcceptedName_;
    RowSignature lastRows_;
    // The last clean-up of this run, done or skipped.
    std::optional<Moment> lastPurge_;
    // The newest shot on record when the program started, also when the restore window dropped
    // it: the first clean-up judges the clock by it.
    std::optional<QDateTime> newestAtStart_;
};
