#pragma once

#include "Storage/StateFile.h"
#include "Storage/Store.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>

// Holds state.json in memory for the whole run. The shot store and the server registry change
// their halves of `state` on the main thread and call save() right after, so every write
// carries both halves. No lock: main thread only.
class StateStore {
public:
    // Loads state.json: missing or unreadable gives a new state silently; an undecodable file,
    // or one whose server list, shot list or an upload map had to be dropped, is copied aside
    // and logged before any save can replace it.
    explicit StateStore(Store store);
    // Writes a change that still waits for the end of its turn.
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    StateFile state;

    // Writes the whole state now through Store::write (atomic, 0600; a failure is logged
    // there). A write that saveSoon() scheduled is done by this one.
    void save();
    // One write at the end of the current event-loop turn for every change asked for until
    // then, so changes that land together cost one write. `written` runs after that write
    // (unless `context` is gone by then): what must be on disk before anyone hears of it is
    // told from there. Needs the thread's event loop.
    void saveSoon(QObject* context = nullptr, std::function<void()> written = {});
    // A change that nobody waits for: it goes with the next write, and at the latest after
    // `laterMs`. A record of work in progress thus shares the write of the work's outcome
    // when that comes soon, and its own write never lands on the work's path.
    void saveLater();
    static constexpr int laterMs = 1000;
    bool hasPendingSave() const { return pending_; }

    const Store& store() const { return store_; }

private:
    void write();

    Store store_;
    bool pending_ = false;
    QTimer turnEnd_;
    QTimer later_;
    struct Waiting {
        bool hasContext = false;
        QPointer<QObject> context;
        std::function<void()> written;
    };
    QList<Waiting> written_;
};
