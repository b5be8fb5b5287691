#include "Servers/ServerRegistry.h"

#include "Servers/RegistryRules.h"
#include "Servers/ServerScripts.h"
#include "Storage/Log.h"
#include "Storage/StateStore.h"
#include "Core/Clock.h"
#include "Core/WaitPool.h"
#include "Core/WhenFinished.h"

#include <QCoreApplication>
#include <QPointer>
#include <QSemaphore>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <memory>

namespace {

// A stage report from the flow's thread goes to the main thread as a posted call that looks at
// the registry there, where the registry is destroyed (the program may quit while a flow runs).
template <typename Function>
void postToMainThread(Function function)
{
    QMetaObject::invokeMethod(QCoreApplication::instance(), std::move(function), Qt::QueuedConnection);
}

// The server has left the list: the log keeps which host may still hold the key line.
void logUnconfirmed(const RemoveResult& result, const Server& removed)
{
    if (const auto* left = result.as<RemoveResult::Unconfirmed>())
        Log::write(QStringLiteral("移除 ") + removed.host + QStringLiteral("：") + left->text);
}

} // namespace

ServerRegistry::ServerRegistry(StateStore& stateStore, const Clock& clock, std::shared_ptr<RegistryFlow> flow,
                               QObject* parent)
    : QObject(parent), flow_(std::move(flow)), stateStore_(stateStore), clock_(clock), servers_(stateStore.state().servers)
{
    for (const Server& server : std::as_const(servers_))
        status_.insert(server.id, Status::unknown());
}

ServerRegistry::~ServerRegistry()
{
    for (const ConnectTask& task : std::as_const(tasks_))
        task.cancel.cancel();
}

QList<Server> ServerRegistry::activeOf(const QList<Server>& servers)
{
    QList<Server> active;
    for (const Server& server : servers) {
        if (server.enabled && server.setup.keyInstalled)
            active.append(server);
    }
    return active;
}

QList<Server> ServerRegistry::activeServers() const
{
    return activeOf(servers_);
}

std::optional<Server> ServerRegistry::server(const QUuid& id) const
{
    for (const Server& server : servers_) {
        if (server.id == id)
            return server;
    }
    return std::nullopt;
}

void ServerRegistry::setEnabled(const QUuid& id, bool enabled)
{
    for (Server& server : servers_) {
        if (server.id != id)
            continue;
        server.enabled = enabled;
        persist();
        Log::write(server.host + QStringLiteral(" 同步") + (enabled ? QStringLiteral("开") : QStringLiteral("关")));
        Q_EMIT serversChanged();
        return;
    }
}

void ServerRegistry::noteUpload(const QUuid& id, const std::optional<QString>& failure)
{
    const auto it = status_.constFind(id);
    if (it == status_.cend() || !it->is<Status::Connected>())
        return;
    Status::Connected connected = *it->as<Status::Connected>();
    if (connected.uploadFailure == failure)
        return;
    connected.uploadFailure = failure;
    setStatus(id, Status(std::move(connected)));
}

void ServerRegistry::persist()
{
    stateStore_.save(servers_);
}

void ServerRegistry::writeSshConfig()
{
    if (sshConfigWriting_) {
        sshConfigWriteAgain_ = true;
        return;
    }
    startSshConfigWrite();
}

void ServerRegistry::startSshConfigWrite()
{
    sshConfigWriting_ = true;
    sshConfigWriteAgain_ = false;
    // A failure keeps the previous file; the next write tries again.
    whenFinished(QtConcurrent::run(WaitPool::instance(), [flow = flow_, servers = servers_] {
                     flow->writeSshConfig(servers);
                 }),
                 this, [this] {
                     sshConfigWriting_ = false;
                     if (sshConfigWriteAgain_)
                         startSshConfigWrite();
                 });
}

Server* ServerRegistry::find(const QUuid& id)
{
    for (Server& server : servers_) {
        if (server.id == id)
            return &server;
    }
    return nullptr;
}

void ServerRegistry::setStatus(const QUuid& id, Status status)
{
    status_.insert(id, std::move(status));
    Q_EMIT statusChanged();
}

void ServerRegistry::cancelConnect(const QUuid& id)
{
    const auto it = tasks_.constFind(id);
    if (it != tasks_.cend())
        it->cancel.cancel();
}

void ServerRegistry::closeSharedConnection(const Server& record)
{
    // ssh -O exit waits for the master's answer (up to its time-out): never on the main thread.
    WaitPool::instance()->start([flow = flow_, record] { flow->closeSharedConnection(record); });
}

template <typename Result>
void ServerRegistry::runThenComplete(std::function<Result(PasswordLogin::Secret)> work, PasswordLogin::Secret password,
                                     std::function<void(const Result&)> done)
{
    // Move-only: the one copy of the password travels to the work, which wipes it.
    auto secret = std::make_shared<PasswordLogin::Secret>(std::move(password));
    whenFinished(
        QtConcurrent::run(WaitPool::instance(), [work = std::move(work), secret] { return work(std::move(*secret)); }),
        this, [done = std::move(done)](const Result& result) { done(result); });
}

// --- adding and connecting ------------------------------------------------------------------

Server ServerRegistry::add(const ServerAddress& address)
{
    const int port = address.port.value_or(22);
    const QString host = address.host.toLower();

    for (const Server& listed : std::as_const(servers_)) {
        if (listed.host.toLower() != host || listed.port != port)
            continue;
        const Server before = listed; // handed back as it was before this connect
        connect(before.id, address.user ? address.user : before.user);
        return before;
    }

    // Whole seconds, as state.json keeps it.
    const QDateTime now = QDateTime::fromSecsSinceEpoch(clock_.now().toSecsSinceEpoch(), Qt::UTC);
    const Server server = RegistryRules::newServer(address, defaultRemoteDir_, now);
    servers_.append(server);
    status_.insert(server.id, Status::unknown());
    persist();
    Log::write(RegistryRules::addedLogLine(server));
    Q_EMIT serversChanged();
    connect(server.id, address.user);
    return server;
}

void ServerRegistry::connect(const QUuid& id, const std::optional<QString>& user, PasswordLogin::Secret password)
{
    const Server* listed = find(id);
    if (!listed)
        return; // the password is wiped with `password`
    cancelConnect(id);

    const Server server = *listed;
    const std::optional<QString> knownUser = user ? user : server.user;
    const QList<Server> allServers = servers_;
    const qint64 since = clock_.elapsedMs();
    const bool withPassword = !password.isEmpty();
    setStatus(id, Status::connecting(since, withPassword ? ConnectFlow::Stage::installing : ConnectFlow::Stage::probing));

    const CancelToken cancel;
    // Stage reports come from the flow's thread; they are looked at on the main thread, and a
    // superseded connect's reports are dropped there.
    const QPointer<ServerRegistry> registry(this);
    RegistryFlow::StageFunction onStage = [registry, id, since, cancel](ConnectFlow::Stage stage) {
        postToMainThread([registry, id, since, cancel, stage] {
            if (registry && !cancel.isCancelled())
                registry->reportStage(id, since, stage);
        });
    };
    // Move-only: the one copy of the password travels to the flow, which wipes it.
    auto secret = std::make_shared<PasswordLogin::Secret>(std::move(password));
    const QFuture<ConnectFlow::Outcome> future =
        QtConcurrent::run(WaitPool::instance(), [flow = flow_, server, knownUser, secret, allServers, onStage, cancel] {
            return flow->connect(server, knownUser, std::move(*secret), allServers, onStage, cancel);
        });
    whenFinished(future, this, [this, id, cancel](const ConnectFlow::Outcome& outcome) {
        if (!cancel.isCancelled())
            apply(outcome, id);
    });
    tasks_.insert(id, ConnectTask{cancel, QFuture<void>(future)});
}

void ServerRegistry::reportStage(const QUuid& id, qint64 since, ConnectFlow::Stage stage)
{
    const auto it = status_.constFind(id);
    if (it == status_.cend() || !it->is<Status::Connecting>())
        return;
    const Status next = Status::connecting(since, stage);
    if (*it != next)
        setStatus(id, next);
}

void ServerRegistry::apply(const ConnectFlow::Outcome& outcome, const QUuid& id)
{
    Server* server = find(id);
    if (!server)
        return;
    // Only what the flow learnt: edits, switches, rule blocks or a revocation made while it
    // ran stay.
    outcome.update.applyTo(*server);
    if (outcome.unrestrictedKeyLeft && server->enabled) {
        // The key line still opens a shell there; nothing is sent until the user removes or
        // re-checks the server.
        server->enabled = false;
        Log::write(server->host + QStringLiteral(" 同步关：钥匙没受限制"));
    }
    if (outcome.ok && server->user) {
        std::optional<QString> hostname;
        if (server->setup.lastProbe)
            hostname = server->setup.lastProbe->hostname;
        setStatus(id, Status::connected(*server->user, hostname));
    } else {
        // Whoever started it (the start-up re-check included), a failed connect is in the log.
        Log::write(server->host + QStringLiteral(" 连接失败：") + outcome.message);
        setStatus(id, Status::failed(outcome.message, outcome.needsCredentials));
    }
    persist();
    writeSshConfig();
    Q_EMIT serversChanged();
}

void ServerRegistry::recheckAll()
{
    QList<std::pair<QUuid, std::optional<QString>>> targets;
    for (const Server& server : std::as_const(servers_))
        targets.append({server.id, server.user});
    for (const auto& [id, user] : targets)
        connect(id, user);
}

void ServerRegistry::closeSharedConnections(int waitMs)
{
    auto closed = std::make_shared<QSemaphore>();
    for (const Server& server : std::as_const(servers_)) {
        WaitPool::instance()->start([flow = flow_, server, closed] {
            flow->closeSharedConnection(server);
            closed->release();
        });
    }
    closed->tryAcquire(int(servers_.size()), waitMs);
}

void ServerRegistry::update(const Server& edited)
{
    Server* listed = find(edited.id);
    if (!listed)
        return;
    Server stored = edited;
    // The sheet edits how the server is reached and shown, never what was set up there: a
    // setup learnt or changed since the sheet took its copy (a connect, a rule block) stays.
    stored.setup = listed->setup;
    if (RegistryRules::connectionChanged(*listed, edited)) {
        stored.setup.keyInstalled = false;
        stored.setup.remoteDirAbsolute = std::nullopt;
    }
    // The old record names the connection's socket.
    if (RegistryRules::sharedConnectionStale(*listed, edited))
        closeSharedConnection(*listed);
    *listed = stored;
    persist();
    writeSshConfig();
    Q_EMIT serversChanged();
    if (!stored.setup.keyInstalled)
        connect(stored.id, stored.user);
}

void ServerRegistry::reinitialize(const QUuid& id)
{
    Server* server = find(id);
    if (!server)
        return;
    server->setup.keyInstalled = false;
    server->setup.receiverVersion = std::nullopt;
    server->setup.remoteDirAbsolute = std::nullopt;
    const std::optional<QString> user = server->user;
    persist();
    Q_EMIT serversChanged();
    connect(id, user);
}

// --- removing, revoking and rule blocks -------------------------------------------------------

void ServerRegistry::remove(const QUuid& id, bool purgeRemote, std::function<void(RemoveResult)> completion)
{
    // A connect that got past its probe may have installed something before it is cancelled.
    const Status before = status_.value(id);
    const auto* connecting = before.as<Status::Connecting>();
    const bool pastProbe = connecting && connecting->stage != ConnectFlow::Stage::probing;
    cancelConnect(id);
    tasks_.remove(id);
    const Server* listed = find(id);
    if (!listed)
        return;
    const Server removed = *listed;

    status_.remove(id);
    servers_.removeIf([&id](const Server& server) { return server.id == id; });
    closeSharedConnection(removed);
    persist();
    writeSshConfig();
    Log::write(QStringLiteral("移除服务器 ") + removed.host);
    Q_EMIT serversChanged();
    Q_EMIT statusChanged();

    if (!RegistryRules::mayHoldServerSide(removed, pastProbe)) {
        if (completion)
            completion(RemoveResult::done(QStringLiteral("已移除")));
        return;
    }
    runThenComplete<FlowResult<InstallScript::UninstallResult>>(
        [flow = flow_, removed, purgeRemote](PasswordLogin::Secret password) {
            return flow->uninstall(removed, purgeRemote, std::move(password));
        },
        {}, [completion = std::move(completion), removed, purgeRemote](const FlowResult<InstallScript::UninstallResult>& result) {
            const RemoveResult answer = RegistryRules::removeResult(result, removed, purgeRemote);
            logUnconfirmed(answer, removed);
            if (completion)
                completion(answer);
        });
}

void ServerRegistry::uninstallWithPassword(const Server& removed, PasswordLogin::Secret password, bool purge,
                                           std::function<void(RemoveResult)> completion)
{
    runThenComplete<FlowResult<InstallScript::UninstallResult>>(
        [flow = flow_, removed, purge](PasswordLogin::Secret secret) {
            return flow->uninstall(removed, purge, std::move(secret));
        },
        std::move(password),
        [completion = std::move(completion), removed, purge](const FlowResult<InstallScript::UninstallResult>& result) {
            const RemoveResult answer = RegistryRules::uninstallWithPasswordResult(result, removed, purge);
            logUnconfirmed(answer, removed);
            if (completion)
                completion(answer);
        });
}

void ServerRegistry::revokeKey(const QUuid& id, PasswordLogin::Secret password,
                               std::function<void(QString, bool)> completion)
{
    const Server* listed = find(id);
    if (!listed)
        return;
    runThenComplete<FlowResult<InstallScript::UninstallResult>>(
        [flow = flow_, server = *listed](PasswordLogin::Secret secret) {
            FlowResult<InstallScript::UninstallResult> result = flow->uninstall(server, false, std::move(secret));
            // A connection that logged in with the key would carry on without it: ended before
            // the revocation is told.
            if (result.ok())
                flow->closeSharedConnection(server);
            return result;
        },
        std::move(password),
        [this, id, completion = std::move(completion)](const FlowResult<InstallScript::UninstallResult>& result) {
            if (!result.ok()) {
                if (completion)
                    completion(result.error().message, result.error().kind == FlowError::Kind::needsPassword);
                return;
            }
            if (Server* server = find(id)) {
                // A connect still running would mark the key installed again with its outcome.
                cancelConnect(id);
                server->setup.keyInstalled = false;
                setStatus(id, Status::failed(QStringLiteral("钥匙已吊销，再点「连接」可重新装"), false));
                persist();
                Q_EMIT serversChanged();
            }
            if (completion)
                completion(RegistryRules::revokedText(result.value()), false);
        });
}

void ServerRegistry::applyRules(const QUuid& id, const QStringList& wanted, PasswordLogin::Secret password,
                                std::function<void(QString, bool)> completion)
{
    const Server* listed = find(id);
    if (!listed)
        return;
    runThenComplete<FlowResult<QMap<QString, bool>>>(
        [flow = flow_, server = *listed, wanted](PasswordLogin::Secret secret) {
            return flow->applyRules(server, wanted, std::move(secret));
        },
        std::move(password),
        [this, id, completion = std::move(completion)](const FlowResult<QMap<QString, bool>>& result) {
            if (!result.ok()) {
                if (completion)
                    completion(result.error().message, result.error().kind == FlowError::Kind::needsPassword);
                return;
            }
            if (Server* server = find(id)) {
                server->setup.ruleBlocks = RegistryRules::mergedRuleBlocks(server->setup.ruleBlocks, result.value());
                persist();
                Q_EMIT serversChanged();
            }
            if (completion)
                completion(RegistryRules::rulesText(result.value()), false);
        });
}
