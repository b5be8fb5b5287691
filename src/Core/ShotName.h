#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

// The file name of a shot: "<yyyyMMdd>-<HHmmss>-<n>.<png|jpg>" in local time, where n is the
// shot's number within its day. The one place that builds and reads such names; a name that
// parse() refuses is never sent to a server.
namespace ShotName {

struct Parts {
    QString day;  // 8 digits
    QString time; // 6 digits
    int n = 0;    // at least 1
    QString ext;  // "png" or "jpg"

    bool operator==(const Parts&) const = default;
};

QString make(int n, const QDateTime& at, const QString& ext);
// The whole name must match: ASCII digits, a number of 1 to 4 digits above 0, lower-case
// extension, no folder and nothing after the extension (not even a line feed).
std::optional<Parts> parse(const QString& name);
bool isValid(const QString& name);

// "yyyyMMdd" of the instant in the system's current time zone: the one definition of "today"
// for numbering, the daily limit and day counts.
QString dayKey(const QDateTime& at);
// "HHmmss" in the same zone.
QString timeKey(const QDateTime& at);

} // namespace ShotName
