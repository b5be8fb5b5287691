#pragma once

#include "Core/Moment.h"

#include <QDateTime>

#include <functional>

class ClockTimer;
class QObject;

// The program's two clocks. The wall clock can be set back or forward at any time (by hand, by
// NTP, a hardware clock kept in local time), so it names files and days and stamps records;
// every interval (grace and too-fast windows, suppression, how long ago something happened,
// when a timer runs out) is measured on the monotonic clock, which only moves forward. Tests
// use a manual clock, whose timers fire when the test lets time pass.
class Clock {
public:
    virtual ~Clock() = default;

    // The wall clock, in UTC.
    virtual QDateTime now() const = 0;
    // Milliseconds on the monotonic clock since some fixed point; only differences mean anything.
    virtual qint64 elapsedMs() const = 0;
    // Both at once.
    Moment moment() const { return Moment{now(), elapsedMs()}; }

    // A stopped timer on this clock's monotonic time, owned by `parent`. The clock outlives it.
    virtual ClockTimer* timer(QObject* parent) const = 0;
    // Calls `function` once, `ms` from now, unless `context` is gone by then.
    void singleShot(qint64 ms, QObject* context, std::function<void()> function) const;

    // The system's clocks.
    static const Clock& system();
};
