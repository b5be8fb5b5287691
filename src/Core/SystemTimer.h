#pragma once

#include "Core/ClockTimer.h"

#include <QTimer>

// A ClockTimer on a Qt timer of the monotonic clock. Precise: the delays it gives are lower
// bounds, which a coarse timer (up to 5 % early) would not keep.
class SystemTimer final : public ClockTimer {
public:
    explicit SystemTimer(QObject* parent = nullptr);

    void start(qint64 ms, Mode mode = Mode::once) override;
    void stop() override { timer_.stop(); }
    bool isActive() const override { return timer_.isActive(); }

private:
    QTimer timer_;
};
