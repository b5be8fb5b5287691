/*
 * Sends shots to servers, with at most one running transfer for each pair of shot and server.
 * Single uploads, callers that need a shot in place and the fill-ups meet in ensure(), which
 * starts a job, shares the running one or queues a resend behind it. A job passes through attempt,
 * attemptSettled, attemptEnded and finish; the network part runs on the waiting pool, and the rest
 * returns to the uploader's own thread. The in-flight map and the task count together decide when
 * the uploader is idle.
 */
#include "Uploads/Uploader.h"

#include "Core/Clock.h"
#include "Core/ShotName.h"
#include "Core/TimeOfDay.h"
#include "Core/WhenFinished.h"
#include "Capture/ShotStore.h"
#include "Servers/ServerRegistry.h"
#include "Storage/Json.h"
#include "Storage/Log.h"
#include "Core/WaitPool.h"

#include <QCoreApplication>
#include <QFile>
#include <QPromise>
#include <QSet>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

const QString blanks = QStringLiteral("  ");
const QString nameSeparator = QStringLiteral("、");

Upload record(Upload::State state, std::optional<QString> remotePath, std::optional<QString> error,
              std::optional<QDateTime> at)
{
    Upload upload;
    upload.state = state;
    upload.remotePath = std::move(remotePath);
    upload.error = std::move(error);
    upload.at = std::move(at);
    return upload;
}

// A missing record counts the same as a failed, skipped or unfinished one: not done.
bool isDone(const Shot& shot, const Server& server)
{
    const auto it = shot.uploads.constFind(server.idText());
    return it != shot.uploads.constEnd() && it->state == Upload::State::done;
}

} // namespace

// One transfer of one shot to one server. `next` is the resend that a capture asked for
// while this one ran; it takes this job's place when it ends.
struct Uploader::Job {
    // The shot's number when the job was made, used in log lines; 0 when the shot was not found.
    int n = 0;
    QString name;
    // A copy, so a retry uses the server's settings as they were when the job was made.
    Server server;
    // The job's place in the in-flight map, kept so that finish() can find it again.
    QString key;
    // Started in makeJob, so its future can be handed out before the first attempt runs, or while
    // the job is still queued as a resend.
    QPromise<bool> promise;
    std::shared_ptr<Job> next;
    // Its done record is in the shot store but not yet on disk.
    bool doneUnsaved = false;
    // The reason the server gave for the last failed attempt.
    std::optional<QString> failure;
};

// A shot and its file's bytes, read once for every transfer that starts at the same moment.
struct Uploader::Payload {
    Shot shot;
    QByteArray data;
};

// The store, the registry and the clock are held by reference and must outlive the uploader; the
// transport is shared, because work on the pool may still hold it afterwards.
Uploader::Uploader(ShotStore& shots, ServerRegistry& registry, const Clock& clock,
                   std::shared_ptr<UploaderTransport> transport, SessionSource sessions, QObject* parent)
    : QObject(parent),
      shots_(shots),
      registry_(registry),
      clock_(clock),
      transport_(std::move(transport)),
      sessions_(std::move(sessions))
{
}

Uploader::~Uploader()
{
    // Callers are told through their own continuations; the uploader's own ones die with it.
    const QHash<QString, std::shared_ptr<Job>> jobs = std::exchange(inFlight_, {});
    for (const std::shared_ptr<Job>& job : jobs) {
        // A queued resend has waiters of its own, so the chain is followed too. A promise
        // destroyed unfinished would leave them a cancelled future without a result instead of a
        // plain false.
        for (Job* j = job.get(); j; j = j->next.get()) {
            j->promise.addResult(false);
            j->promise.finish();
        }
    }
}

// Both parts are needed. Between two steps of a fill-up no job may be in flight, yet its task
// still counts, so no idle signal goes out halfway.
bool Uploader::isIdle() const
{
    return inFlight_.isEmpty() && tasks_ == 0;
}

void Uploader::taskStarted()
{
    ++tasks_;
}

// Balances exactly one taskStarted; a path that skipped it would keep the uploader busy for good.
void Uploader::taskEnded()
{
    --tasks_;
    if (isIdle())
        Q_EMIT idle();
}

// --- one shot to its targets ------------------------------------------------------------

void Uploader::upload(const QString& name, bool isUpdate)
{
    QList<Server> targets = registry_.activeServers();
    // The sessions are asked for only when an active server is smart. Without a session source the
    // list is empty, which drops the smart servers and leaves the others.
    if (anySmart(targets))
        targets = smartTargets(targets, sessions_ ? sessions_() : QList<SSHSession>());

    const std::optional<Shot> shot = shots_.shotNamed(name);
    if (!shot)
        return;
    if (targets.isEmpty()) {
        Q_EMIT announced(shot->localPath, noTargetLine(*shot));
        return;
    }
    // Like the uploading records below, these go to disk with the outcomes' save.
    const QDateTime now = clock_.now();
    for (const Server& server : toSkip(registry_.servers(), targets, *shot))
        shots_.setUploadLater(name, server.id, record(Upload::State::skipped, std::nullopt, std::nullopt, now));

    struct Batch {
        int remaining = 0;
        QList<std::pair<QString, bool>> finished;
    };
    auto batch = std::make_shared<Batch>();
    // Set to the full count before the first transfer starts, so an early answer cannot bring it
    // to zero while targets are still being added.
    batch->remaining = int(targets.size());
    taskStarted();
    // The first attempt started in this loop fills it and the later ones reuse the bytes. It is
    // used only while ensure() runs, so a pointer to this local is enough; retries and queued
    // resends read the file again.
    std::optional<Payload> payload;
    for (const Server& target : std::as_const(targets)) {
        // A new capture may have replaced the image under the same name, so even a done record
        // does not stop the send, and a running transfer is followed by another.
        whenFinished(ensure(name, target, Send::always, WhileRunning::resendAfter, &payload), this, [this, batch, name, isUpdate, server = target.name](bool ok) {
            batch->finished.append({server, ok});
            if (--batch->remaining > 0)
                return;
            // The shot is looked up again because it may have changed or gone during the
            // transfers. If it is gone, the line is dropped, but the task still ends.
            if (const std::optional<Shot> now = shots_.shotNamed(name))
                Q_EMIT announced(now->localPath, resultLine(*now, isUpdate, batch->finished));
            taskEnded();
        });
    }
}

// --- shared transfers ---------------------------------------------------------------------

QFuture<bool> Uploader::ensureUploaded(const QString& name, const Server& server, Send send)
{
    // Joins a transfer that is already running instead of queueing a second one behind it; `send`
    // decides whether a done record is enough.
    return ensure(name, server, send, WhileRunning::share);
}

// The future gives true once the done record is saved, and false after the last failed attempt or
// when the uploader is destroyed. `shared` matters only if a new job starts here.
QFuture<bool> Uploader::ensure(const QString& name, const Server& server, Send send, WhileRunning whileRunning,
                               std::optional<Payload>* shared)
{
    const QString k = key(name, server.id);
    if (send == Send::ifMissing) {
        const std::optional<Shot> shot = shots_.shotNamed(name);
        if (shot && isDone(*shot, server)) {
            // A done record whose save is still due: the job that made it answers once it is on disk.
            if (const auto it = inFlight_.constFind(k); it != inFlight_.constEnd() && (*it)->doneUnsaved)
                return (*it)->promise.future();
            return QtFuture::makeReadyFuture(true);
        }
    }
    // Suppose job A runs and a capture asks with resendAfter: job B is queued as A's next and its
    // future is returned. A third request, whichever mode it uses, gets B's future as well, so the
    // chain never grows beyond one waiting job.
    if (const auto it = inFlight_.constFind(k); it != inFlight_.constEnd()) {
        const std::shared_ptr<Job>& running = *it;
        // A queued resend carries the newest bytes: everyone after it shares it.
        if (running->next)
            return running->next->promise.future();
        if (whileRunning == WhileRunning::share)
            return running->promise.future();
        // The running transfer may have read the earlier image: send again once it ends.
        running->next = makeJob(name, server);
        return running->next->promise.future();
    }
    std::shared_ptr<Job> job = makeJob(name, server);
    // Entered before the first attempt, so that a further request for the same key finds this job
    // and does not start a parallel transfer.
    inFlight_.insert(k, job);
    attempt(job, 1, shared);
    return job->promise.future();
}

// Only builds the job and starts its promise. The caller must put it in the map or hang it on a
// running job, otherwise nobody would ever finish it.
std::shared_ptr<Uploader::Job> Uploader::makeJob(const QString& name, const Server& server) const
{
    auto job = std::make_shared<Job>();
    const std::optional<Shot> shot = name.isEmpty() ? std::nullopt : shots_.shotNamed(name);
    job->n = shot ? shot->n : 0;
    job->name = name;
    job->server = server;
    job->key = key(name, server.id);
    job->promise.start();
    return job;
}

// Gives nothing when the shot is unknown or its file cannot be opened or read to the end. An empty
// file that reads without error is still a payload.
std::optional<Uploader::Payload> Uploader::load(const QString& name) const
{
    std::optional<Shot> shot = name.isEmpty() ? std::nullopt : shots_.shotNamed(name);
    if (!shot)
        return std::nullopt;
    QFile file(shot->localPath);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    // readAll() returns whatever it got, so an error halfway shows only here; without this check a
    // cut-off image would be sent.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return Payload{std::move(*shot), std::move(data)};
}

// Reads the file on the calling thread and hands the bytes to the pool. Attempt 2 comes without
// `shared`, so it loads the shot afresh and sends the image as it is by then.
void Uploader::attempt(const std::shared_ptr<Job>& job, int number, std::optional<Payload>* shared)
{
    std::optional<Payload> own;
    std::optional<Payload>& payload = shared ? *shared : own;
    if (!payload)
        payload = load(job->name);
    if (!payload) {
        // Nothing was sent, so neither the shot's upload record nor the job's failure reason is
        // touched; the retry still follows if this was attempt 1.
        attemptEnded(job, number, false);
        return;
    }

    const QString name = payload->shot.name;
    const std::optional<QString> remotePath = transport_->remotePath(job->server, name);
    // The work on the pool gets its own copies and a share of the transport and uses nothing of
    // the uploader, so it can run to its end even if the uploader is destroyed meanwhile.
    std::shared_ptr<UploaderTransport> transport = transport_;
    const Server server = job->server;
    whenFinished(QtConcurrent::run(WaitPool::instance(),
                                   [transport, server, name, data = payload->data]() -> std::optional<UploaderTransport::Failure> {
                                       std::optional<UploaderTransport::Failure> failure =
                                           transport->put(server, name, data, putTimeout);
                                       // A stalled shared connection would stall the next attempt as well.
                                       if (failure && failure->timedOut)
                                           transport->closeSharedConnection(server);
                                       return failure;
                                   }), this,
                 [this, job, number, remotePath](const std::optional<UploaderTransport::Failure>& failure) {
                     attemptSettled(job, number, remotePath, failure);
                 });
    // The request is on its way first. The record shows at once; on disk it rides with the
    // outcome's save (or is written a second later): nothing is promised by it, and a write of
    // its own would only slow the transfer it describes.
    shots_.setUploadLater(job->name, job->server.id, record(Upload::State::uploading, remotePath, std::nullopt, std::nullopt));
}

// Each attempt writes its own outcome: after a first failure the shot shows as failed until the
// retry sets it to uploading again. The decision to retry waits for the save as well.
void Uploader::attemptSettled(const std::shared_ptr<Job>& job, int number, const std::optional<QString>& remotePath,
                              const std::optional<UploaderTransport::Failure>& failure)
{
    const QString who = QStringLiteral("截图") + QString::number(job->n) + QStringLiteral(" → ") + job->server.name;
    const QDateTime now = clock_.now();
    const bool ok = !failure;
    Upload outcome;
    if (ok) {
        outcome = record(Upload::State::done, remotePath, std::nullopt, now);
        Log::write(who + QStringLiteral(" 已传 ") + remotePath.value_or(QString()));
    } else {
        outcome = record(Upload::State::failed, remotePath, failure->message, now);
        Log::write(who + QStringLiteral(" 失败：") + failure->message);
        job->failure = failure->message;
    }
    // Nobody hears of the outcome before its record is on disk. Outcomes that arrive in the
    // same turn share one save.
    job->doneUnsaved = ok;
    // The job stays in the in-flight map until this callback. During that time the store already
    // says done, and ensure() uses doneUnsaved to give an ifMissing caller this job's future
    // instead of an immediate true.
    shots_.setUploadSoon(job->name, job->server.id, outcome, this, [this, job, number, ok] {
        job->doneUnsaved = false;
        attemptEnded(job, number, ok);
    });
}

// Two attempts at most: a failed attempt 1 waits retryDelayMs and runs as attempt 2, and a failed
// attempt 2 ends the job with false. The job stays in flight during the wait, so new requests join
// it or queue behind it. The timer is bound to the uploader and does not fire after its
// destruction.
void Uploader::attemptEnded(const std::shared_ptr<Job>& job, int number, bool ok)
{
    if (ok || number >= 2) {
        finish(job, ok);
        return;
    }
    QTimer::singleShot(retryDelayMs, this, [this, job] { attempt(job, 2); });
}

// Ends a job in a fixed order: free or pass on its place in the map, tell the registry, answer the
// callers, then start the resend or report idle.
void Uploader::finish(const std::shared_ptr<Job>& job, bool ok)
{
    // The map first: a caller woken below may ask for the same shot and server again.
    std::shared_ptr<Job> next;
    // The resend takes over the same entry, so the key is never free between the two jobs and no
    // request can slip in a parallel transfer.
    if (const auto it = inFlight_.find(job->key); it != inFlight_.end() && *it == job) {
        next = job->next;
        if (next)
            *it = next;
        else
            inFlight_.erase(it);
    }
    // The server's card and the panel show a transfer that failed for a reason of the server's;
    // a shot file that could not be read says nothing about the server.
    if (ok)
        registry_.noteUpload(job->server.id, std::nullopt);
    else if (job->failure)
        registry_.noteUpload(job->server.id, job->failure);
    // A failure of this job is answered with false even when a resend is waiting; the resend
    // answers through its own promise.
    job->promise.addResult(ok);
    job->promise.finish();
    // The resend starts after this job's callers have had their answer (their continuations
    // may be queued), so its outcome and toast always come after theirs.
    if (next)
        QMetaObject::invokeMethod(this, [this, next] { attempt(next, 1); }, Qt::QueuedConnection);
    else if (isIdle())
        Q_EMIT idle();
}

// --- fill-ups -----------------------------------------------------------------------------

void Uploader::fillServer(const Server& server)
{
    // Only shots with today's day key are considered, and those already done on this server are
    // left out. The names are fixed here, so a shot taken during the run is not part of it.
    const QString today = ShotName::dayKey(clock_.now());
    QStringList picked;
    for (const Shot& shot : shots_.shots()) {
        if (ShotName::dayKey(shot.ts) == today && !isDone(shot, server))
            picked.append(shot.name);
    }
    if (picked.isEmpty()) {
        Q_EMIT announced(QString(), allThereLine(server.name));
        return;
    }
    // One task spans the whole run and is ended by the last step, not here.
    taskStarted();
    fillServerStep(picked, 0, server, 0, 0);
}

// Sends one shot at a time: each step starts the next from its continuation and passes the counts
// along. With three names of which the second fails, the calls carry index 1 with 1 and 0, index 2
// with 1 and 1, and index 3 with 2 and 1; the last one announces 2 sent and 1 failed.
void Uploader::fillServerStep(const QStringList& names, int index, const Server& server, int succeeded, int failed)
{
    if (index == names.size()) {
        Q_EMIT announced(QString(), fillServerLine(server.name, succeeded, failed));
        taskEnded();
        return;
    }
    // The capture copies the names and the server although they are references here, since the
    // caller's objects may be gone when the answer comes. A shot removed in the meantime cannot be
    // loaded and counts as failed after its retry.
    whenFinished(ensure(names[index], server, Send::always, WhileRunning::share), this, [=, this](bool ok) {
        fillServerStep(names, index + 1, server, succeeded + (ok ? 1 : 0), failed + (ok ? 0 : 1));
    });
}

void Uploader::fillMissing(const QString& name)
{
    const std::optional<Shot> shot = name.isEmpty() ? std::nullopt : shots_.shotNamed(name);
    if (!shot)
        return;
    const int n = shot->n;
    QList<Server> picked;
    // Goes through the registry's whole list, not just the active servers; a server needs our key
    // installed and no done record for this shot.
    for (const Server& server : registry_.servers()) {
        if (server.setup.keyInstalled && !isDone(*shot, server))
            picked.append(server);
    }
    if (picked.isEmpty()) {
        Q_EMIT announced(QString(), everyServerLine(n));
        return;
    }
    taskStarted();
    fillMissingStep(*shot, picked, 0, {}, {});
}

// The counterpart of fillServerStep: one shot, one server after another, collecting server names
// instead of counts.
void Uploader::fillMissingStep(const Shot& original, const QList<Server>& servers, int index, QStringList succeeded,
                               QStringList failed)
{
    if (index == servers.size()) {
        // Looked up again for its current file path; the copy from the start stands in if the shot
        // is gone by now. The number in the line stays the original one.
        const Shot shown = shots_.shotNamed(original.name).value_or(original);
        Q_EMIT announced(shown.localPath, fillMissingLine(original.n, succeeded, failed));
        taskEnded();
        return;
    }
    const Server& server = servers[index];
    // The lambda is mutable because it appends to its own copies of the two lists before handing
    // them to the next step.
    whenFinished(ensure(original.name, server, Send::always, WhileRunning::share), this, [=, this](bool ok) mutable {
        (ok ? succeeded : failed).append(server.name);
        fillMissingStep(original, servers, index + 1, succeeded, failed);
    });
}

// --- remote clean-up ----------------------------------------------------------------------

// Runs `work` for each server that has our key, on the waiting pool, as one of the
// uploader's tasks; `done` gets each server's result on the main thread.
template <typename Work, typename Done>
void Uploader::onEachInstalled(const QList<Server>& servers, Work work, Done done)
{
    for (const Server& server : servers) {
        if (!server.setup.keyInstalled)
            continue;
        // One task per server, so idle waits for the slowest of them. With no server that has our
        // key, nothing starts and `done` is never called.
        taskStarted();
        whenFinished(QtConcurrent::run(WaitPool::instance(), [work, server] { return work(server); }), this,
                     [this, done, server](const auto& result) {
                         // The result is handled before the task ends, so a listener to idle finds
                         // that work already finished.
                         done(server, result);
                         taskEnded();
                     });
    }
}

// Passes the age and size limits on to the transport for each server; a server that gives no
// result leaves no log line.
void Uploader::purgeRemote(const QList<Server>& servers, int keepHours, qint64 maxBytes)
{
    std::shared_ptr<UploaderTransport> transport = transport_;
    onEachInstalled(
        servers,
        [transport, keepHours, maxBytes](const Server& server) {
            return transport->purge(server, keepHours, maxBytes, purgeTimeout);
        },
        [](const Server& server, const std::optional<UploaderTransport::Purged>& purged) {
            if (purged)
                Log::write(server.name + QStringLiteral(" 远程清理后 ") + QString::number(purged->files)
                           + QStringLiteral(" 个 ") + QString::number(purged->bytes) + QStringLiteral(" 字节"));
        });
}

// The results are dropped, so a failed removal is neither logged nor announced; the tasks still
// hold back idle until each removal has ended.
void Uploader::removeRemote(const QString& name, const QList<Server>& servers)
{
    std::shared_ptr<UploaderTransport> transport = transport_;
    onEachInstalled(
        servers, [transport, name](const Server& server) { return transport->remove(server, name, removeTimeout); },
        [](const Server&, const std::optional<UploaderTransport::Failure>&) {});
}

// --- pure rules ---------------------------------------------------------------------------

QString Uploader::key(const QString& name, const QUuid& serverID)
{
    // The identity of a transfer: ensure() looks jobs up by it and makeJob stores it for finish(),
    // so both must build it here. The id, not the server's name, keeps two servers with equal
    // names apart.
    return name + QLatin1Char(':') + Json::uuidText(serverID);
}

bool Uploader::anySmart(const QList<Server>& servers)
{
    return std::any_of(servers.begin(), servers.end(), [](const Server& s) { return s.smartOnly; });
}

// Keeps the order of `active`. A server that is not smart always stays; a smart one needs a
// session whose host equals its own host or one of its keywords, ignoring case. With one session
// to "Build1", a smart server with the keyword "BUILD1" stays, while one with only "build" goes,
// since whole names are compared.
QList<Server> Uploader::smartTargets(const QList<Server>& active, const QList<SSHSession>& sessions)
{
    QSet<QString> hosts;
    for (const SSHSession& session : sessions)
        hosts.insert(session.host.toLower());
    QList<Server> targets;
    for (const Server& server : active) {
        bool keep = !server.smartOnly || hosts.contains(server.host.toLower());
        for (const QString& keyword : server.matchKeywords)
            keep = keep || hosts.contains(keyword.toLower());
        if (keep)
            targets.append(server);
    }
    return targets;
}

QList<Server> Uploader::toSkip(const QList<Server>& servers, const QList<Server>& targets, const Shot& shot)
{
    QList<Server> skipped;
    for (const Server& server : servers) {
        const bool isTarget =
            std::any_of(targets.begin(), targets.end(), [&](const Server& t) { return t.id == server.id; });
        // Any existing record protects a server from the skipped mark, so an earlier done or
        // failed outcome is not overwritten when the server is no target this time.
        if (!isTarget && server.setup.keyInstalled && !shot.uploads.contains(server.idText()))
            skipped.append(server);
    }
    return skipped;
}

// The common start of the lines about one shot: number 3 at 800 by 600 gives "截图3", the time of
// day and "800x600", with blanks between them.
QString Uploader::head(const Shot& shot)
{
    return QStringLiteral("截图%1").arg(shot.n) + blanks + TimeOfDay::text(shot.ts) + blanks
           + QStringLiteral("%1x%2").arg(shot.w).arg(shot.h);
}

QString Uploader::noTargetLine(const Shot& shot)
{
    return head(shot) + QStringLiteral("  已存本地（没有开着的服务器）");
}

// Names appear in the order in which their transfers ended. `isUpdate` changes the wording only
// when nothing failed. With A sent and B failed, the part after the head is "❌ B 失败 · ✅ A". The
// list has at least one entry, because upload() returns earlier when there is no target.
QString Uploader::resultLine(const Shot& shot, bool isUpdate, const QList<std::pair<QString, bool>>& finished)
{
    QStringList succeeded;
    QStringList failed;
    for (const auto& [name, ok] : finished)
        (ok ? succeeded : failed).append(name);
    QString line = head(shot) + blanks;
    if (failed.isEmpty())
        return line + (isUpdate ? QStringLiteral("已更新 ✅ ") : QStringLiteral("已传 ✅ ")) + succeeded.join(nameSeparator);
    line += QStringLiteral("❌ ") + failed.join(nameSeparator) + QStringLiteral(" 失败");
    if (!succeeded.isEmpty())
        line += QStringLiteral(" · ✅ ") + succeeded.join(nameSeparator);
    return line;
}

QString Uploader::allThereLine(const QString& serverName)
{
    return QStringLiteral("今天的截图都已经在 ") + serverName + QStringLiteral(" 上了");
}

// The number sent is shown even when it is 0, the number failed only above 0: 0 and 2 end in "✅ 0
// 张 ❌ 2 张".
QString Uploader::fillServerLine(const QString& serverName, int succeeded, int failed)
{
    QString line = QStringLiteral("补传到 ") + serverName + QStringLiteral("：✅ ") + QString::number(succeeded) + QStringLiteral(" 张");
    if (failed > 0)
        line += QStringLiteral(" ❌ %1 张").arg(failed);
    return line;
}

QString Uploader::everyServerLine(int n)
{
    return QStringLiteral("截图%1 已经在每台服务器上了").arg(n);
}

// Unlike resultLine, it names the successes first, and a side without names is left out.
// fillMissing announces another line when no server was picked, so at least one side has a name.
QString Uploader::fillMissingLine(int n, const QStringList& succeeded, const QStringList& failed)
{
    QString line = QStringLiteral("截图%1 补传：").arg(n);
    if (!succeeded.isEmpty())
        line += QStringLiteral("✅ ") + succeeded.join(nameSeparator);
    if (!failed.isEmpty())
        line += QStringLiteral(" ❌ ") + failed.join(nameSeparator);
    return line;
}
