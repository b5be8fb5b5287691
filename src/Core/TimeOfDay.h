#pragma once

#include <QDateTime>
#include <QString>

namespace TimeOfDay {

// The local time of day as "HH:mm:ss", whatever the user's locale.
QString text(const QDateTime& at);

} // namespace TimeOfDay
