#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class LaunchItems;
class Store;
struct Settings;

// Keeps the login item and the keep-alive agent in step with the settings. While the agent is
// on, the instance it started is the one that runs: an ordinary instance that starts
// re-registers the agent and the agent's instance takes over; switching the agent off inside
// the agent's own instance starts an ordinary instance that takes over and unregisters it
// (relaunch.flag tells that instance it was asked to). Main thread only.
class LaunchManager {
public:
    struct Environment {
        // The program runs from its install folder and without the data-directory override;
        // otherwise nothing here touches a launch item.
        bool applies = false;
        // This process was started by the agent (YENDAR_LAUNCHD_AGENT=1).
        bool isAgent = false;
        QString dataDirectory;
        // The running executable, whose file gives the install stamp.
        QString program;

        // The running program's.
        static Environment system(const QString& program);
    };

    // A relaunch.flag counts this long after (or, with the clock set back, before) its time.
    static constexpr qint64 relaunchFlagFreshMs = 20000;

    LaunchManager(LaunchItems& items, Environment environment);

    const Environment& environment() const { return env_; }
    bool applies() const { return env_.applies; }

    // At each start, on a copy of the settings that the caller writes back when it changed.
    void syncOnLaunch(Settings& settings, const Store& store);
    // The error text of the main registration or unregistration, or nothing.
    std::optional<QString> setLoginItem(bool on);
    std::optional<QString> setKeepAlive(bool on);
    // The updater's installer: an enabled agent must not restart the program being replaced.
    void disableAgentIfEnabled();

    QString installStamp() const { return installStamp(env_.program); }
    // "<modification time in whole seconds since 1970>-<size in bytes>" of the file; "?" when
    // it cannot be read.
    static QString installStamp(const QString& path);

    static QString relaunchFlagPath(const QString& dataDirectory);
    // Creates (or replaces) the empty marker; false when that failed.
    static bool writeRelaunchFlag(const QString& dataDirectory);
    // The marker exists and its time is within 20 s of now either way: a marker from the
    // future (a clock set back, a copied file) is not fresh for ever.
    static bool relaunchFlagIsFresh(const QString& dataDirectory, const QDateTime& now);
    static bool isFresh(const QDateTime& flagTime, const QDateTime& now);

private:
    LaunchItems& items_;
    Environment env_;
};
