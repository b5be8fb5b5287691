/*
 * Numbers the shots of a day from 1 and writes the counter to the store at each change. The
 * constructor takes up the stored counter, and recover raises it where existing names are already
 * further on.
 */
#include "Capture/Sequencer.h"

#include "Core/ShotName.h"

#include <algorithm>

Sequencer::Sequencer(Store store, const QDateTime& now) : store_(std::move(store)), seq_{ShotName::dayKey(now), 0}
{
    const std::optional<QJsonObject> object = store_.readObject(store_.layout().dayCounterFile());
    if (!object)
        return;
    QString why;
    if (const std::optional<DayCounter> seq = DayCounter::fromJson(*object, &why))
        seq_ = *seq; // even of another day: next() starts that day afresh
    else
        store_.reportUndecodable(store_.layout().dayCounterFile(), why);
}

int Sequencer::next(const QDateTime& now)
{
    const QString today = ShotName::dayKey(now);
    // Any other date restarts the count, an earlier one too.
    if (seq_.date != today)
        seq_ = DayCounter{today, 0};
    ++seq_.n;
    save();
    return seq_.n;
}

void Sequencer::recover(const QStringList& names, const QDateTime& now)
{
    const QString today = ShotName::dayKey(now);
    int highest = 0;
    for (const QString& name : names) {
        if (const auto parts = ShotName::parse(name); parts && parts->day == today)
            highest = std::max(highest, parts->n);
    }
    // With today's counter at 5 and a name numbered 7, it becomes 7 and next gives 8. A counter of
    // another day stays until today has a name above 0.
    if (seq_.date == today ? seq_.n < highest : highest > 0) {
        seq_ = DayCounter{today, highest};
        save();
    }
}

DayCounter Sequencer::current() const
{
    return seq_;
}

void Sequencer::save() const
{
    store_.write(seq_, store_.layout().dayCounterFile());
}
