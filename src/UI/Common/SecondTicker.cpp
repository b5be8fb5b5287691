/*
 * Runs one shared timer for as long as the set of holders is not empty.
 */
#include "UI/Common/SecondTicker.h"

SecondTicker& SecondTicker::shared()
{
    static SecondTicker* ticker = new SecondTicker; // lives as long as the program
    return *ticker;
}

SecondTicker::SecondTicker()
{
    timer_.setInterval(1000);
    timer_.setTimerType(Qt::CoarseTimer);
    connect(&timer_, &QTimer::timeout, this, &SecondTicker::tick);
}

void SecondTicker::hold(QObject* holder)
{
    if (!holder || holders_.contains(holder))
        return;
    holders_.insert(holder);
    // The pointer serves only as a key in the set, so a holder in the middle of its destruction
    // can still be released.
    connect(holder, &QObject::destroyed, this, [this, holder] { release(holder); });
    if (!timer_.isActive())
        timer_.start();
}

void SecondTicker::release(QObject* holder)
{
    if (!holders_.remove(holder))
        return;
    // Without this, holding and releasing again and again would pile up connections.
    disconnect(holder, &QObject::destroyed, this, nullptr);
    if (holders_.isEmpty())
        timer_.stop();
}
