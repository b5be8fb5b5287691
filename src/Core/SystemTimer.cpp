/*
 * Forwards a QTimer's timeout as the ClockTimer signal; start() clamps the delay to 0 through the
 * int maximum before narrowing it.
 */
#include "Core/SystemTimer.h"

#include <algorithm>
#include <limits>

SystemTimer::SystemTimer(QObject* parent) : ClockTimer(parent)
{
    timer_.setTimerType(Qt::PreciseTimer);
    connect(&timer_, &QTimer::timeout, this, &ClockTimer::timeout);
}

void SystemTimer::start(qint64 ms, Mode mode)
{
    timer_.setSingleShot(mode == Mode::once);
    timer_.start(int(std::clamp<qint64>(ms, 0, std::numeric_limits<int>::max())));
}
