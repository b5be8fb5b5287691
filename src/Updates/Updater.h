#pragma once

#include "Updates/UpdateError.h"
#include "Updates/UpdateInfo.h"
#include "Updates/UpdatePhase.h"
#include "Updates/UpdaterEnvironment.h"

#include <QDateTime>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>
#include <utility>

class Clock;
class ClockTimer;
class UpdaterHost;
class WakeSignal;
class WebServiceSession;

// Keeps the installed program current: asks the web service for a newer build (8 s after
// start, every 6 hours, 12 s after a wake, and when the user asks; each delay on the clock's
// monotonic time, the log and the postponement on its wall clock), downloads, checks and
// stages it under <data>/updates/<build>/Yendar, asks the user through the prompt, and hands
// the swap of the install folder to a detached script. Main thread only; it never throws:
// outcomes are its phase, showPrompt, manualResult and its own log (updates/updater.log).
class Updater : public QObject {
    Q_OBJECT
public:
    using Phase = UpdatePhase;

    // The schedule: the first check after start, the repeating interval, the wait after a
    // wake, and the delay between starting the hand-off and quitting.
    static constexpr qint64 firstCheckDelayMs = 8000;
    static constexpr qint64 checkIntervalMs = 6 * 3600 * 1000;
    static constexpr qint64 wakeDelayMs = 12000;
    static constexpr qint64 quitDelayMs = 300;

    // The session sends the checks and fetches the archives; the wake signal, the clock, the
    // session and the host outlive the updater.
    Updater(UpdaterEnvironment environment, const Clock& clock, WebServiceSession& session, UpdaterHost& host,
            WakeSignal& wake, QObject* parent = nullptr);
    ~Updater() override;

    const UpdatePhase& phase() const { return phase_; }
    // True while the update prompt should be on screen.
    bool showPrompt() const { return showPrompt_; }
    // The outcome of a check the user asked for, until the alert that shows it is closed.
    const std::optional<QString>& manualResult() const { return manualResult_; }
    void clearManualResult();
    // The staged bundle's folder, once a verified build is staged.
    std::optional<QString> stagedBundle() const;
    bool isStarted() const { return timer_ != nullptr; }
    QString updatesDirectory() const;

    // Starts the schedule; nothing when already started, when the build number is not above
    // 0 or when the program does not run from its install folder.
    void start();
    // One check. `done` runs once it has ended, a download included.
    void check(bool userInitiated, std::function<void()> done = {});
    // Decides what to do with an answer (the second half of check).
    void consider(const UpdateInfo& info, bool userInitiated, std::function<void()> done = {});
    // Raises the prompt when a build is staged and not postponed.
    void promptIfAppropriate();
    // Postpones the staged build's prompt by 6 hours and hides it.
    void later();
    // Verifies the staged build again, writes and starts the hand-off script, and quits.
    void installNow();
    // Deletes build folders under updates/ that are not newer than the running build.
    void cleanUpOldDownloads();

    // The bundle check of every staged build (BundleVerifier::verify).
    static std::optional<UpdateError> verify(const QString& bundle, qint64 expectedBuild, const QByteArray& key);

Q_SIGNALS:
    void phaseChanged();
    void showPromptChanged(bool showing);
    // Emitted on every assignment of a text, and when it is cleared.
    void manualResultChanged();

private:
    void setPhase(const UpdatePhase& phase);
    void setShowPrompt(bool showing);
    void setManualResult(std::optional<QString> text);
    void log(const QString& message);

    std::optional<QString> existingStage(const UpdateInfo& info);
    void stageReady(const UpdateInfo& info, const QString& bundle);
    void download(const UpdateInfo& info, const QString& version, qint64 build,
                  std::function<void(std::optional<UpdateError>)> done);
    void failStart(const QString& description);
    // Writes and starts the hand-off script for the staged bundle, then quits.
    void handOff(const UpdateInfo& info, const QString& bundle, const QString& target);
    std::optional<QString> writeInstallScript(QString* error);

    UpdaterEnvironment env_;
    const Clock& clock_;
    WebServiceSession& session_;
    UpdaterHost& host_;
    WakeSignal& wake_;
    UpdatePhase phase_ = UpdatePhase::idle();
    bool showPrompt_ = false;
    std::optional<QString> manualResult_;
    std::optional<std::pair<UpdateInfo, QString>> staged_;
    std::optional<std::pair<qint64, QDateTime>> snoozed_;
    ClockTimer* timer_ = nullptr;
};
