#pragma once

#include "Platform/ProcessTable.h"
#include "Presence/SSHSession.h"

#include <QChar>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <optional>

// Finds the ssh sessions the user has open from this machine, from the process table alone:
// nothing is asked of ssh, a shell or the user's ssh configuration. Synchronous, stateless,
// callable from any thread; every call reads the table afresh.
namespace SessionDetector {

// The ssh client's option letters that take a value.
const QSet<QChar>& optionsWithArgument();

// Reads one ssh client's argument vector into the session it opens, or none: not an ssh
// client, a run that opens no session of the user (-N, -W, -O, -G), a run with Yendar's own
// configuration file, or no readable destination. Options after the destination are not read;
// a user or port written in the destination wins over -l and -p. A -l name that fails the
// address rules or a -p outside 1-65535 is left out, as if not given.
std::optional<SSHSession> parse(const QStringList& arguments, const std::optional<QString>& ownConfigPath);

// The distinct sessions of the ssh clients of this user, in the order of their first process.
// ssh processes whose parent is `ownPID` (Yendar's own children) are left out, and the parse
// leaves out any other run with `ownConfigPath` (the shared-connection master).
QList<SSHSession> activeSessions(qint32 ownPID, const QString& ownConfigPath, const ProcessTable& table);

// The distinct sessions of this user's ssh clients that run under the process `ancestor` (a
// terminal's), at any depth up to `maxDepth` parents, in the order of their first process.
QList<SSHSession> sessionsUnder(qint32 ancestor, const QString& ownConfigPath, const ProcessTable& table);
constexpr int maxDepth = 64;

} // namespace SessionDetector
