/*
 * Shifts the instant to local time, then formats it with a fixed pattern.
 */
#include "Core/TimeOfDay.h"

namespace TimeOfDay {

QString text(const QDateTime& at)
{
    return at.toLocalTime().toString(QStringLiteral("HH:mm:ss"));
}

} // namespace TimeOfDay
