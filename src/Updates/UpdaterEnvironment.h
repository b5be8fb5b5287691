#pragma once

#include "Storage/DataLayout.h"
#include "Updates/HandoffScript.h"

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <array>
#include <functional>
#include <optional>

class WakeSignal;

// Everything the updater takes from the program and the machine, so that the application
// state can build it and tests can replace each part. system() gives the running program's.
struct UpdaterEnvironment {
    // The data folder; the updater works in its updates folder. system() leaves it to whoever
    // builds the updater (the application state gives its store's).
    DataLayout layout = DataLayout(QString());
    // The web service.
    QUrl serviceBase;
    // The running build.
    QString version;
    qint64 buildNumber = 0;
    // Whether the program runs from its install folder (bundle.json names com.yendar.app).
    std::function<bool()> runsAsBundle;
    // The install folder of the running program (the folder of its real executable).
    std::function<QString()> bundleDirectory;
    // The running system's version (major, minor, patch) for an offer's minimum; system()
    // leaves it to whoever holds the machine's facts.
    std::array<qint64, 3> systemVersion{0, 0, 0};
    // The maker's update key fixed at build time (base64); empty: nothing is ever installed.
    QByteArray updateKey;
    // The clock of the postponement and the log.
    std::function<QDateTime()> now;
    // The program's process, which the hand-off waits for.
    qint64 processId = 0;
    // Wake from sleep; none means no check after a wake. Not owned.
    WakeSignal* wake = nullptr;
    // Disables the keep-alive unit before the hand-off (may be empty).
    std::function<void()> disableKeepAlive;
    // Ends the program through its normal path.
    std::function<void()> quit;
    // Starts argv[0] with the other arguments, detached, all three streams on the null
    // device; the error's description when it cannot start.
    std::function<std::optional<QString>(const QStringList& argv)> startDetached;
    // The hand-off script's limits.
    HandoffScript handoff;
    // The schedule: the first check after start, the repeating interval, the wait after a
    // wake, and the delay between starting the hand-off and quitting.
    int firstCheckDelayMs = 8000;
    int checkIntervalMs = 6 * 3600 * 1000;
    int wakeDelayMs = 12000;
    int quitDelayMs = 300;

    // The running program: AppInfo, Paths, the build's service address and key, the real
    // clock and process id, QCoreApplication::exit; no wake signal and no keep-alive hook
    // (the application state supplies both).
    static UpdaterEnvironment system();
    // Starts a detached process as startDetached describes.
    static std::optional<QString> startDetachedProcess(const QStringList& argv);
};
