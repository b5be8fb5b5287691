#pragma once

#include <QDateTime>

// One event's time on both clocks: the wall clock for names, days and records, the monotonic
// one for how long ago it was.
struct Moment {
    QDateTime wall;
    qint64 elapsedMs = 0; // Clock::elapsedMs() at the event

    // Milliseconds from `earlier` to this moment on the monotonic clock.
    qint64 msecsSince(const Moment& earlier) const { return elapsedMs - earlier.elapsedMs; }
};
