#pragma once

#include "Storage/DataLayout.h"

#include <QDateTime>
#include <QFuture>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

class LaunchItems;
class Store;
struct Settings;

// Keeps the login item and the keep-alive agent in step with the settings. While the agent is
// on, the instance it started is the one that runs: an ordinary instance that starts
// re-registers the agent and the agent's instance takes over; switching the agent off inside
// the agent's own instance starts an ordinary instance that takes over and unregisters it
// (relaunch.flag tells that instance it was asked to). Main thread only.
//
// The agent's calls (systemctl, up to 20 s each) run on the waiting pool, one job after
// another in the order asked, never on the main thread; the login item is a file, written on
// the main thread.
class LaunchManager : public QObject {
    Q_OBJECT
public:
    // The error text of an agent's job, or nothing; on the main thread.
    using Done = std::function<void(std::optional<QString> error)>;

    struct Environment {
        // The program runs from its install folder and without the data-directory override;
        // otherwise nothing here touches a launch item.
        bool applies = false;
        // This process was started by the agent (YENDAR_LAUNCHD_AGENT=1).
        bool isAgent = false;
        // The relaunch marker of the data folder (DataLayout::relaunchFlag).
        QString relaunchFlag;
        // The running executable, whose file gives the install stamp.
        QString program;

        // The running program's; `startedByAgent` as main read it.
        static Environment system(const QString& program, const DataLayout& layout, bool startedByAgent);
    };

    // A relaunch.flag counts this long after (or, with the clock set back, before) its time.
    static constexpr qint64 relaunchFlagFreshMs = 20000;

    LaunchManager(LaunchItems& items, Environment environment, QObject* parent = nullptr);
    // Waits for a job in progress, which uses the launch items; a job not yet begun is dropped.
    ~LaunchManager() override;

    const Environment& environment() const { return env_; }
    bool applies() const { return env_.applies; }

    // At each start, on a copy of the settings that the caller writes back when it changed;
    // the agent's part follows as a job.
    void syncOnLaunch(Settings& settings, const Store& store);
    // The error text of the registration or unregistration, or nothing.
    std::optional<QString> setLoginItem(bool on);
    // Switches the agent on or off in a job; `done` is called with its answer unless this
    // object is gone by then. Switching on leaves the login item to the caller.
    void setKeepAlive(bool on, Done done);
    // A job runs or waits.
    bool busy() const { return running_ || !queue_.isEmpty(); }
    // The updater's installer, which quits right after: an enabled agent must not restart the
    // program being replaced. A job like the others; `done` is called once it has ended.
    void disableAgentIfEnabled(std::function<void()> done);

    QString installStamp() const { return installStamp(env_.program); }
    // "<modification time in whole seconds since 1970>-<size in bytes>" of the file; "?" when
    // it cannot be read.
    static QString installStamp(const QString& path);

    // Creates (or replaces) the empty marker at `flagPath`; false when that failed.
    static bool writeRelaunchFlag(const QString& flagPath);
    // The marker exists and its time is within 20 s of now either way: a marker from the
    // future (a clock set back, a copied file) is not fresh for ever.
    static bool relaunchFlagIsFresh(const QString& flagPath, const QDateTime& now);
    static bool isFresh(const QDateTime& flagTime, const QDateTime& now);

private:
    using Work = std::function<std::optional<QString>()>;
    void enqueue(Work work, Done done);
    void startNext();

    LaunchItems& items_;
    Environment env_;
    QList<std::pair<Work, Done>> queue_;
    bool running_ = false;
    QFuture<std::optional<QString>> job_;
};
