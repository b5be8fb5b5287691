/*
 * Reads wall time from Qt and intervals from the steady clock, and builds one-shot calls on
 * whichever timer the concrete clock hands out.
 */
#include "Core/Clock.h"

#include "Core/SystemTimer.h"

#include <chrono>

namespace {

class SystemClock final : public Clock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    // CLOCK_MONOTONIC: setting the wall clock leaves it alone.
    qint64 elapsedMs() const override
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    ClockTimer* timer(QObject* parent) const override { return new SystemTimer(parent); }
};

} // namespace

void Clock::singleShot(qint64 ms, QObject* context, std::function<void()> function) const
{
    // As a child of `context` the timer dies with it, which is what drops the call.
    ClockTimer* once = timer(context);
    QObject::connect(once, &ClockTimer::timeout, once, [once, function = std::move(function)] {
        // Deferred, since the timer is still emitting and its connection holds `function`.
        once->deleteLater();
        function();
    });
    once->start(ms);
}

const Clock& Clock::system()
{
    static const SystemClock clock;
    return clock;
}
