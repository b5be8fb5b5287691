#pragma once

#include "Storage/DayCounter.h"
#include "Storage/Store.h"

#include <QDateTime>
#include <QStringList>

// Hands out shot numbers, 1, 2, 3... each local day, and keeps the last one in seq.json so
// that numbering goes on after a restart; each number is written before it is handed out.
// Main thread only (the shot store's), so it needs no lock.
class Sequencer {
public:
    // Loads seq.json: missing or unreadable starts today at 0 silently; undecodable is set
    // aside, logged and starts today at 0. Writes nothing.
    Sequencer(Store store, const QDateTime& now);

    // The number of a new shot taken at `now`. Handed out even when the write fails, so a
    // number is never reused within a day.
    int next(const QDateTime& now);
    // Raises the counter to the highest number among today's names (never lowers it); writes
    // only when it rises.
    void recover(const QStringList& names, const QDateTime& now);

    DayCounter current() const;

private:
    void save() const;

    Store store_;
    DayCounter seq_;
};
