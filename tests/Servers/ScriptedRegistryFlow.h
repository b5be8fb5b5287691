#pragma once

// The registry's server work as the registry's and the server views' tests script it: calls
// are recorded with the password bytes they got, answers are taken in order, and a connect,
// a script or a shared-connection close can be held open.
#include "Core/WaitPool.h"
#include "Servers/ServerRegistry.h"
#include "Transfer/SSHConfig.h"

#include "fixtures/TestEnv.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace ScriptedRegistryFlow {

struct Flow : RegistryFlow {
    struct ConnectCall {
        Server server;
        std::optional<QString> knownUser;
        QByteArray password;
        int allServers = 0;
    };
    struct UninstallCall {
        Server server;
        bool purge = false;
        QByteArray password;
    };
    struct RulesCall {
        Server server;
        QStringList wanted;
        QByteArray password;
    };

    std::mutex mutex;
    QList<ConnectCall> connects;
    QList<UninstallCall> uninstalls;
    QList<RulesCall> rules;
    QList<Server> closed; // shared connections closed, with the record as it was then
    QList<QThread*> closeThreads;
    std::atomic<bool> holdClose{false};   // closes wait until released (a minute at most)
    std::atomic<bool> holdScripts{false}; // uninstalls and rule runs wait until released
    std::atomic<int> scriptsStarted{0};
    std::atomic<int> closesDone{0};
    QList<QList<Server>> configWrites; // each list the generated configuration was written for
    QList<QThread*> configThreads;
    std::atomic<bool> holdConfig{false}; // writes wait until released (5 s at most)
    std::atomic<int> configWriting{0};   // writes under way now
    std::atomic<int> configWritesDone{0};

    // Answers, taken in order; the last one repeats. A connect without answers fails.
    std::deque<ConnectFlow::Outcome> outcomes;
    std::deque<FlowResult<InstallScript::UninstallResult>> uninstallResults{
        FlowResult<InstallScript::UninstallResult>(InstallScript::UninstallResult{1, false})};
    std::deque<FlowResult<QMap<QString, bool>>> rulesResults{FlowResult<QMap<QString, bool>>(QMap<QString, bool>())};
    std::vector<ConnectFlow::Stage> stagesToReport;
    std::atomic<bool> hold{false};         // connects wait until released or cancelled
    std::atomic<bool> ignoreCancel{false}; // ... or only until released
    std::atomic<int> running{0};

    template <typename T>
    static T take(std::deque<T>& answers)
    {
        T answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer;
    }

    static QByteArray bytes(const PasswordLogin::Secret& password)
    {
        return QByteArray(password.data(), qsizetype(password.size()));
    }

    // The registry takes the flow itself; the test keeps its own pointer to script it.
    static std::shared_ptr<RegistryFlow> bind(const std::shared_ptr<Flow>& self) { return self; }

    ConnectFlow::Outcome connect(const Server& server, const std::optional<QString>& knownUser,
                                 PasswordLogin::Secret password, const QList<Server>& all,
                                 const StageFunction& onStage, const CancelToken& cancel) override
    {
        ++running;
        ConnectFlow::Outcome outcome;
        std::vector<ConnectFlow::Stage> stages;
        {
            std::lock_guard lock(mutex);
            connects.append({server, knownUser, bytes(password), int(all.size())});
            if (outcomes.empty())
                outcome.message = QStringLiteral("没有安排结果");
            else
                outcome = take(outcomes);
            stages = stagesToReport;
        }
        for (ConnectFlow::Stage stage : stages)
            onStage(stage);
        while (hold && (ignoreCancel || !cancel.isCancelled()))
            QThread::msleep(2);
        --running;
        return outcome;
    }
    FlowResult<InstallScript::UninstallResult> uninstall(const Server& server, bool purge,
                                                         PasswordLogin::Secret password) override
    {
        waitForScripts();
        std::lock_guard lock(mutex);
        uninstalls.append({server, purge, bytes(password)});
        return take(uninstallResults);
    }
    FlowResult<QMap<QString, bool>> applyRules(const Server& server, const QStringList& wanted,
                                               PasswordLogin::Secret password) override
    {
        waitForScripts();
        std::lock_guard lock(mutex);
        rules.append({server, wanted, bytes(password)});
        return take(rulesResults);
    }
    void closeSharedConnection(const Server& server) override
    {
        {
            std::lock_guard lock(mutex);
            closed.append(server);
            closeThreads.append(QThread::currentThread());
        }
        QDeadlineTimer bound(TestEnv::neverMs);
        while (holdClose && !bound.hasExpired())
            QThread::msleep(2);
        ++closesDone;
    }
    std::optional<QString> writeSshConfig(const QList<Server>& servers) override
    {
        {
            std::lock_guard lock(mutex);
            configWrites.append(servers);
            configThreads.append(QThread::currentThread());
        }
        ++configWriting;
        QDeadlineTimer bound(5000);
        while (holdConfig && !bound.hasExpired())
            QThread::msleep(2);
        const std::optional<QString> error = SSHConfig::write(servers, TestEnv::layout());
        --configWriting;
        ++configWritesDone;
        return error;
    }
    int configWriteCount()
    {
        std::lock_guard lock(mutex);
        return int(configWrites.size());
    }

    void waitForScripts()
    {
        ++scriptsStarted;
        while (holdScripts)
            QThread::msleep(2);
    }

    int connectCount()
    {
        std::lock_guard lock(mutex);
        return int(connects.size());
    }
    ConnectCall lastConnect()
    {
        std::lock_guard lock(mutex);
        return connects.last();
    }
    int uninstallCount()
    {
        std::lock_guard lock(mutex);
        return int(uninstalls.size());
    }
    int rulesCount()
    {
        std::lock_guard lock(mutex);
        return int(rules.size());
    }
    QList<Server> closedServers()
    {
        std::lock_guard lock(mutex);
        return closed;
    }
};

// A connect that worked as `user`; with a host name, its probe found that name.
inline ConnectFlow::Outcome okOutcome(const QString& user, const std::optional<QString>& hostname = std::nullopt)
{
    ConnectFlow::Outcome outcome;
    outcome.ok = true;
    outcome.message = QStringLiteral("已连接");
    outcome.update.user = user;
    outcome.update.keyInstalled = true;
    outcome.update.receiverVersion = 1;
    outcome.update.remoteDirAbsolute = QStringLiteral("/home/") + user + QStringLiteral("/yendar");
    if (hostname) {
        ProbeRecord probe;
        probe.at = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
        probe.ok = true;
        probe.user = user;
        probe.hostname = hostname;
        outcome.update.lastProbe = probe;
    }
    return outcome;
}

inline ConnectFlow::Outcome failedOutcome(const QString& message, bool needsCredentials = false)
{
    ConnectFlow::Outcome outcome;
    outcome.message = message;
    outcome.needsCredentials = needsCredentials;
    return outcome;
}

// A server record as stored; an installed one has its receiver in the login's home.
inline Server makeServer(const QString& host, int port = 22, std::optional<QString> user = QStringLiteral("root"),
                         bool keyInstalled = false)
{
    Server server;
    server.name = host;
    server.host = host;
    server.port = port;
    server.user = std::move(user);
    server.matchKeywords = Server::defaultKeywords(host, server.user);
    server.setup.keyInstalled = keyInstalled;
    if (keyInstalled) {
        const QString login = server.user.value_or(QStringLiteral("root"));
        server.setup.receiverVersion = 1;
        server.setup.remoteDirAbsolute =
            (login == QStringLiteral("root") ? QStringLiteral("/root") : QStringLiteral("/home/") + login)
            + QStringLiteral("/yendar");
    }
    server.addedAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    return server;
}

// Runs the event loop until done() holds (false after ms).
inline bool waitFor(const std::function<bool()>& done, int ms = TestEnv::neverMs)
{
    return TestEnv::runEventsUntil(done, ms);
}

// Lets the pool's tasks, their continuations and queued stage reports run.
inline void settle()
{
    WaitPool::instance()->waitForDone(5000);
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(2);
    }
    // What an event loop would have deleted by now.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

} // namespace ScriptedRegistryFlow
