#pragma once

// A shot store with its state and numbering over a data folder of its own; open() again is a
// restart of the program on the same folder.
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Storage/StateStore.h"

#include <QTemporaryDir>

#include <memory>

struct ShotStoreFolder {
    QTemporaryDir dir;
    QString data = dir.path() + QStringLiteral("/data");
    std::unique_ptr<StateStore> state;
    std::unique_ptr<Sequencer> sequencer;
    std::unique_ptr<ShotStore> store;

    void open(const QDateTime& now)
    {
        store.reset();
        state = std::make_unique<StateStore>(Store(DataLayout(data)));
        sequencer = std::make_unique<Sequencer>(Store(DataLayout(data)), now);
        store = std::make_unique<ShotStore>(*state, *sequencer, now);
    }
    // state.json as the next start reads it.
    StateFile onDisk() const { return StateStore(Store(DataLayout(data))).state(); }
};
