#pragma once

#include <QDateTime>
#include <QString>

// The updater's own log (DataLayout::updaterLog): appended to, never
// truncated; one line "[yyyy-MM-dd HH:mm:ss] message" in local time. The folder is created
// 0700 and the file 0600. A failed write loses the line and reports nothing.
namespace UpdaterLog {

QString line(const QDateTime& time, const QString& message);
void append(const QString& path, const QDateTime& time, const QString& message);

} // namespace UpdaterLog
