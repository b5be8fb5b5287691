#pragma once

#include "Storage/ShotSection.h"
#include "Storage/StateFile.h"
#include "Storage/Store.h"

#include <QList>
#include <QPointer>
#include <QTimer>

#include <functional>

// Holds the state file in memory for the whole run. It has three owners, the server registry,
// the shot store and the paste controller: each hands in its own section with every save it
// asks for, and every write carries the newest section of each. No lock: main thread only.
class StateStore {
public:
    // Loads the state file: missing or unreadable gives a new state silently; an undecodable file,
    // or one whose server list, shot list or an upload map had to be dropped, is copied aside
    // and logged before any save can replace it.
    explicit StateStore(Store store);
    // Writes a change that still waits for the end of its turn.
    ~StateStore();
    StateStore(const StateStore&) = delete;
    StateStore& operator=(const StateStore&) = delete;

    // What the file holds: as loaded, then with the sections last handed in. Each owner takes
    // its section from here once, at start.
    const StateFile& state() const { return state_; }

    // Takes the owner's section and writes the whole state now through Store::write (atomic,
    // 0600; a failure is logged there). A write that saveSoon() scheduled is done by this one.
    void save(const QList<Server>& servers);
    void save(const ShotSection& shots);
    // Takes the section; one write at the end of the current event-loop turn for every change
    // asked for until then, so changes that land together cost one write. `written` runs after
    // that write (unless `context` is gone by then): what must be on disk before anyone hears
    // of it is told from there. Needs the thread's event loop.
    void saveSoon(const ShotSection& shots, QObject* context = nullptr, std::function<void()> written = {});
    // Takes the section of a change that nobody waits for: it goes with the next write, and at
    // the latest after `laterMs`. A record of work in progress thus shares the write of the
    // work's outcome when that comes soon, and its own write never lands on the work's path.
    void saveLater(const ShotSection& shots);
    static constexpr int laterMs = 1000;
    // The paste controller's section, the server last pasted to: written at the end of the
    // turn as saveSoon() does, and not at all when it is the one already held.
    void saveLastPasted(const QUuid& server);
    bool hasPendingSave() const { return pending_; }

    const Store& store() const { return store_; }

private:
    void take(const ShotSection& shots);
    void saveNow();
    void write();

    Store store_;
    StateFile state_;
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
