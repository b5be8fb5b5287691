#pragma once

#include <QJsonObject>
#include <QString>

class QProcessEnvironment;

// Version and bundle facts about the running program. The bundle is the install folder that
// holds the program and its bundle.json ("identifier", "version", "build"); the program runs
// "from its bundle" when the bundle.json beside its real executable (/proc/self/exe, links
// resolved) names "com.yendar.app". Everything but the notification names is read afresh on
// each call.
namespace AppInfo {

inline constexpr const char* bundleIdentifier = "com.yendar.app";

// Names of the two messages between instances.
QString showMainWindowNotification(); // "com.yendar.app.show-main-window"
QString handoffNotification();        // "com.yendar.app.handoff"

QString version();     // bundle.json "version" when it is a string, else "0.1.0-dev"
QString build();       // bundle.json "build" when it is a string, else "0"
qint64 buildNumber();  // build() as a whole decimal number, else 0
bool runsAsBundle();
// YENDAR_LAUNCHD_AGENT of the environment main read is exactly "1".
bool startedByAgent(const QProcessEnvironment& environment);

// The folder of the real executable.
QString executableDirectory();

// The pure rules behind the members above, for tests.
// bundle.json in the folder as an object; empty when missing, unreadable or not an object.
QJsonObject readBundle(const QString& directory);
QString versionFrom(const QJsonObject& bundle);
QString buildFrom(const QJsonObject& bundle);
// An optional "+" or "-", one or more ASCII digits, nothing else, within 64 bits; else 0.
qint64 buildNumberFrom(const QString& build);
bool runsAsBundleFrom(const QJsonObject& bundle);
bool isAgentFlagValue(const char* value);

} // namespace AppInfo
