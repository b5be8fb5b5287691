#pragma once

#include "Storage/StateFile.h"
#include "Storage/Store.h"

// Holds state.json in memory for the whole run. The shot store and the server registry change
// their halves of `state` on the main thread and call save() right after, so every write
// carries both halves. No lock: main thread only.
class StateStore {
public:
    // Loads state.json: missing or unreadable gives a new state silently; an undecodable file,
    // or one whose server list, shot list or an upload map had to be dropped, is copied aside
    // and logged before any save can replace it.
    explicit StateStore(Store store);

    StateFile state;

    // Writes the whole state through Store::write (atomic, 0600; a failure is logged there).
    void save() const;

    const Store& store() const { return store_; }

private:
    Store store_;
};
