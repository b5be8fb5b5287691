/*
 * Keeps the whole state in memory and decides when it reaches the disk: at once, at the end of the
 * event-loop turn, or after a delay. The postponed saves update the state first, then set pending_
 * and start a timer. All of these ways end in saveNow(), which settles whatever was waiting, so
 * one write serves every change made before it.
 */
#include "Storage/StateStore.h"

#include <utility>

StateStore::StateStore(Store store) : store_(std::move(store))
{
    // A zero timer fires once the events already waiting have been handled.
    turnEnd_.setSingleShot(true);
    turnEnd_.setInterval(0);
    QObject::connect(&turnEnd_, &QTimer::timeout, [this] {
        if (pending_)
            saveNow();
    });
    later_.setSingleShot(true);
    later_.setInterval(laterMs);
    QObject::connect(&later_, &QTimer::timeout, [this] {
        if (pending_)
            saveNow();
    });

    const QString path = store_.layout().stateFile();
    // With no object the default state stays; readObject() has already logged what needs logging.
    const std::optional<QJsonObject> object = store_.readObject(path);
    if (!object)
        return;
    QStringList losses;
    state_ = StateFile::fromJson(*object, &losses);
    if (!losses.isEmpty())
        store_.reportLoss(path, losses.join(QStringLiteral("、")));
}

// Callbacks still queued by saveSoon() run from here too, unless their context is gone.
StateStore::~StateStore()
{
    if (pending_)
        saveNow();
}

void StateStore::save(const QList<Server>& servers)
{
    state_.servers = servers;
    saveNow();
}

void StateStore::save(const ShotSection& shots)
{
    take(shots);
    saveNow();
}

void StateStore::take(const ShotSection& shots)
{
    state_.shots = shots.shots;
    state_.lastHash = shots.lastHash;
    state_.selected = shots.selected;
    state_.selectedName = shots.selectedName;
}

void StateStore::saveNow()
{
    // Timers and flag are reset before the callbacks run, so a save asked for inside one schedules
    // a fresh write instead of being cleared with this one.
    turnEnd_.stop();
    later_.stop();
    pending_ = false;
    write();
    // Taken first: a callback may ask for the next write.
    const auto waiting = std::exchange(written_, {});
    for (const Waiting& w : waiting) {
        if (!w.hasContext || w.context)
            w.written();
    }
}

void StateStore::saveSoon(const ShotSection& shots, QObject* context, std::function<void()> written)
{
    take(shots);
    // The flag is stored because a null QPointer alone cannot tell "no context given", which still
    // runs, from "context destroyed", which must not.
    if (written)
        written_.append({context != nullptr, QPointer<QObject>(context), std::move(written)});
    pending_ = true;
    if (!turnEnd_.isActive())
        turnEnd_.start();
}

void StateStore::saveLastPasted(const QUuid& server)
{
    if (state_.lastPastedServer == server)
        return;
    state_.lastPastedServer = server;
    pending_ = true;
    if (!turnEnd_.isActive())
        turnEnd_.start();
}

void StateStore::saveLater(const ShotSection& shots)
{
    take(shots);
    pending_ = true;
    // A running timer is not restarted, so the delay counts from the first change: changes at 0,
    // 400 and 900 ms are written at 1000 ms.
    if (!later_.isActive())
        later_.start();
}

void StateStore::write()
{
    store_.write(state_, store_.layout().stateFile());
}
