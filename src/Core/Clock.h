#pragma once

#include "Core/Moment.h"

#include <QDateTime>

// The program's two clocks. The wall clock can be set back or forward at any time (by hand, by
// NTP, a hardware clock kept in local time), so it names files and days and stamps records;
// every interval (grace and too-fast windows, suppression, how long ago something happened)
// is measured on the monotonic clock, which only moves forward. Tests use a manual clock.
class Clock {
public:
    virtual ~Clock() = default;

    // The wall clock, in UTC.
    virtual QDateTime now() const = 0;
    // Milliseconds on the monotonic clock since some fixed point; only differences mean anything.
    virtual qint64 elapsedMs() const = 0;
    // Both at once.
    Moment moment() const { return Moment{now(), elapsedMs()}; }

    // The system's clocks.
    static const Clock& system();
};
