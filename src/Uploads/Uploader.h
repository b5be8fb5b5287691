#pragma once

#include "Presence/SSHSession.h"
#include "Storage/Server.h"
#include "Storage/Shot.h"
#include "Uploads/UploaderTransport.h"

#include <QFuture>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

class Clock;
class ServerRegistry;
class ShotStore;

// Moves shots to the servers and keeps each shot's per-server upload record current through
// the shot store. Main thread only: the receiver requests run on the WaitPool and their
// results come back here, so no lock is needed.
//
// Every transfer of a shot to a server, whoever asks for it, is one job under the key
// "<file name>:<SERVER-UUID>" (a number alone may name shots of two days): callers that arrive while it runs share its result; a job makes at most
// two attempts, one second apart. A capture (new or overwritten image) never shares a running
// job, since that job may be sending the earlier bytes: it waits for it and sends again.
class Uploader : public QObject {
    Q_OBJECT
public:
    using SessionSource = std::function<QList<SSHSession>()>;

    // A put carries up to a few MB: room for a slow uplink.
    static constexpr double putTimeout = 90;
    // A removal and a purge are one command on the server; the purge looks at every stored shot.
    static constexpr double removeTimeout = 20;
    static constexpr double purgeTimeout = 30;
    // The second attempt waits a moment: a shared connection that just broke is gone by then.
    static constexpr int retryDelayMs = 1000;

    // clock: stamps the upload records and tells today's shots for a fill-up; it outlives the
    // uploader. transport: the receiver requests (UploaderReceiverTransport: over ssh with the
    // generated configuration). sessions: the local ssh sessions for smart mode (the program
    // reads its process table); none: smart mode sees no session.
    Uploader(ShotStore& shots, ServerRegistry& registry, const Clock& clock,
             std::shared_ptr<UploaderTransport> transport, SessionSource sessions = {}, QObject* parent = nullptr);
    // Waiting callers get false; running requests end on their own and their results are
    // dropped: nothing of the uploader runs after this.
    ~Uploader() override;

    // Whether a shot that the server already has is sent again.
    enum class Send { ifMissing, always };

    // Sends a shot that the capture has just stored or overwritten to every target at once,
    // marks the other servers with the key skipped, and reports in one announcement.
    void upload(const QString& name, bool isUpdate);
    // True when the shot is (or already was, unless sent always) on the server. The future is
    // finished on the main thread.
    QFuture<bool> ensureUploaded(const QString& name, const Server& server, Send send);
    // Today's shots that the server lacks, one after another.
    void fillServer(const Server& server);
    // One shot to every server with the key that lacks it, one after another.
    void fillMissing(const QString& name);
    // Servers without the key are not contacted; failures are dropped.
    void purgeRemote(const QList<Server>& servers, int keepHours, qint64 maxBytes);
    void removeRemote(const QString& name, const QList<Server>& servers);

    // No transfer, batch or request under way.
    bool isIdle() const;

    // Pure rules, for tests.
    static QString key(const QString& name, const QUuid& serverID);
    // The active servers that receive a capture: those in smart mode only while a session's
    // host matches their host or one of their keywords (any letter case).
    static QList<Server> smartTargets(const QList<Server>& active, const QList<SSHSession>& sessions);
    static bool anySmart(const QList<Server>& servers);
    // Servers with the key that are not targets and have no record for the shot yet.
    static QList<Server> toSkip(const QList<Server>& servers, const QList<Server>& targets, const Shot& shot);
    // "截图<n>  <HH:mm:ss>  <w>x<h>".
    static QString head(const Shot& shot);
    static QString noTargetLine(const Shot& shot);
    // finished: server names with their outcome, in finishing order.
    static QString resultLine(const Shot& shot, bool isUpdate, const QList<std::pair<QString, bool>>& finished);
    static QString allThereLine(const QString& serverName);
    static QString fillServerLine(const QString& serverName, int succeeded, int failed);
    static QString everyServerLine(int n);
    static QString fillMissingLine(int n, const QStringList& succeeded, const QStringList& failed);

Q_SIGNALS:
    // The last transfer, batch or request has ended.
    void idle();
    // A result for the user: one line, with the shot's image file beside it (empty: none).
    // The toast shows it.
    void announced(const QString& imagePath, const QString& line);

private:
    struct Job;
    struct Payload;
    // What a new request does while a transfer of the same shot to the same server runs: share
    // its result, or (a capture, whose bytes may be newer) send again once it ends.
    enum class WhileRunning { share, resendAfter };

    template <typename Work, typename Done>
    void onEachInstalled(const QList<Server>& servers, Work work, Done done);

    // shared: the shot's file as read for the other transfers that start now (read on first use).
    QFuture<bool> ensure(const QString& name, const Server& server, Send send, WhileRunning whileRunning,
                         std::optional<Payload>* shared = nullptr);
    std::shared_ptr<Job> makeJob(const QString& name, const Server& server) const;
    std::optional<Payload> load(const QString& name) const;
    void attempt(const std::shared_ptr<Job>& job, int number, std::optional<Payload>* shared = nullptr);
    void attemptSettled(const std::shared_ptr<Job>& job, int number, const std::optional<QString>& remotePath,
                        const std::optional<UploaderTransport::Failure>& failure);
    void attemptEnded(const std::shared_ptr<Job>& job, int number, bool ok);
    void finish(const std::shared_ptr<Job>& job, bool ok);
    void fillServerStep(const QStringList& names, int index, const Server& server, int succeeded, int failed);
    void fillMissingStep(const Shot& original, const QList<Server>& servers, int index, QStringList succeeded,
                         QStringList failed);
    void taskStarted();
    void taskEnded();

    ShotStore& shots_;
    ServerRegistry& registry_;
    const Clock& clock_;
    std::shared_ptr<UploaderTransport> transport_;
    SessionSource sessions_;
    QHash<QString, std::shared_ptr<Job>> inFlight_;
    int tasks_ = 0;
};
