#pragma once

#include "Storage/DataLayout.h"
#include "Updates/HandoffScript.h"

#include <QByteArray>
#include <QString>
#include <QUrl>

#include <array>

// The values the updater takes from the program and the machine. system() gives the running
// program's.
struct UpdaterEnvironment {
    // The data folder; the updater works in its updates folder. system() leaves it to whoever
    // builds the updater (AppCore gives its store's).
    DataLayout layout = DataLayout(QString());
    // The web service.
    QUrl serviceBase;
    // The running build.
    QString version;
    qint64 buildNumber = 0;
    // Whether the program runs from its install folder (bundle.json names com.yendar.app).
    bool runsAsBundle = false;
    // The install folder of the running program (the folder of its real executable).
    QString bundleDirectory;
    // The running system's version (major, minor, patch) for an offer's minimum; system()
    // leaves it to whoever holds the machine's facts.
    std::array<qint64, 3> systemVersion{0, 0, 0};
    // The maker's update key fixed at build time (base64); empty: nothing is ever installed.
    QByteArray updateKey;
    // The program's process, which the hand-off waits for.
    qint64 processId = 0;
    // The hand-off script's limits.
    HandoffScript handoff;

    // The running program: AppInfo, Paths, the build's service address and key, its process id.
    static UpdaterEnvironment system();
};
