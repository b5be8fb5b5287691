#pragma once

// What the server views' tests and pictures share: a host over a real registry, shot store and
// add-server box in a private data folder, whose server work is a scripted stand-in, and which
// records what the views asked of the application (toasts, settings, copies, window hooks).
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Core/WaitPool.h"
#include "Servers/AddServerBox.h"
#include "Servers/ServerRegistry.h"
#include "Storage/StateStore.h"
#include "UI/ServerViewsHost.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace ServerViewsKit {

inline QString q(const char* text)
{
    return QString::fromUtf8(text);
}

// The registry's server work, scripted: each call is recorded with the password bytes it got.
struct ScriptedFlow {
    struct ConnectCall {
        QUuid id;
        std::optional<QString> user;
        QByteArray password;
    };
    struct UninstallCall {
        QUuid id;
        QString host;
        bool purge = false;
        QByteArray password;
    };
    struct RulesCall {
        QUuid id;
        QStringList wanted;
        QByteArray password;
    };

    std::mutex mutex;
    QList<ConnectCall> connects;
    QList<UninstallCall> uninstalls;
    QList<RulesCall> rules;
    // Answers, taken in order; the last one repeats. A connect without answers fails.
    std::deque<ConnectFlow::Outcome> outcomes;
    std::deque<FlowResult<InstallScript::UninstallResult>> uninstallResults{
        FlowResult<InstallScript::UninstallResult>(InstallScript::UninstallResult{1, false})};
    std::deque<FlowResult<QMap<QString, bool>>> rulesResults{FlowResult<QMap<QString, bool>>(QMap<QString, bool>())};
    std::atomic<bool> hold{false};        // connects wait until released or cancelled
    std::atomic<bool> holdScripts{false}; // uninstalls and rule runs wait until released

    template <typename T>
    static T take(std::deque<T>& answers)
    {
        T answer = answers.front();
        if (answers.size() > 1)
            answers.pop_front();
        return answer;
    }

    static RegistryFlow bind(const std::shared_ptr<ScriptedFlow>& self)
    {
        RegistryFlow flow;
        flow.connect = [self](const Server& server, const std::optional<QString>& knownUser,
                              PasswordLogin::Secret password, const QList<Server>&,
                              const RegistryFlow::StageFunction&, const CancelToken& cancel) {
            ConnectFlow::Outcome outcome;
            {
                std::lock_guard lock(self->mutex);
                self->connects.append({server.id, knownUser, QByteArray(password.data(), qsizetype(password.size()))});
                if (self->outcomes.empty())
                    outcome.message = q("没有安排结果");
                else
                    outcome = take(self->outcomes);
            }
            while (self->hold && !cancel.isCancelled())
                QThread::msleep(2);
            return outcome;
        };
        flow.uninstall = [self](const Server& server, bool purge, PasswordLogin::Secret password) {
            while (self->holdScripts)
                QThread::msleep(2);
            std::lock_guard lock(self->mutex);
            self->uninstalls.append({server.id, server.host, purge, QByteArray(password.data(), qsizetype(password.size()))});
            return take(self->uninstallResults);
        };
        flow.applyRules = [self](const Server& server, const QStringList& wanted, PasswordLogin::Secret password) {
            while (self->holdScripts)
                QThread::msleep(2);
            std::lock_guard lock(self->mutex);
            self->rules.append({server.id, wanted, QByteArray(password.data(), qsizetype(password.size()))});
            return take(self->rulesResults);
        };
        flow.closeSharedConnection = [](const Server&) {};
        return flow;
    }

    int connectCount()
    {
        std::lock_guard lock(mutex);
        return int(connects.size());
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
};

inline ConnectFlow::Outcome connected(const QString& user, const std::optional<QString>& hostname = std::nullopt)
{
    ConnectFlow::Outcome outcome;
    outcome.ok = true;
    outcome.message = q("已连接");
    outcome.update.user = user;
    outcome.update.keyInstalled = true;
    outcome.update.receiverVersion = 1;
    outcome.update.remoteDirAbsolute = q("/home/") + user + q("/yendar");
    ProbeRecord probe;
    probe.at = QDateTime(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
    probe.ok = true;
    probe.user = user;
    probe.hostname = hostname;
    outcome.update.lastProbe = probe;
    return outcome;
}

inline ConnectFlow::Outcome failed(const QString& message, bool needsCredentials = false)
{
    ConnectFlow::Outcome outcome;
    outcome.message = message;
    outcome.needsCredentials = needsCredentials;
    return outcome;
}

inline Server makeServer(const QString& host, int port = 22, std::optional<QString> user = q("root"),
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
        server.setup.receiverVersion = 1;
        server.setup.remoteDirAbsolute = q("/home/") + server.user.value_or(q("root")) + q("/yendar");
    }
    server.addedAt = QDateTime(QDate(2025, 3, 1), QTime(8, 0), Qt::UTC);
    return server;
}

// Runs the event loop until done() holds (false after ms).
inline bool waitFor(const std::function<bool()>& done, int ms = 5000)
{
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// Lets the pool's tasks and their continuations finish.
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

class Host : public ServerViewsHost {
public:
    explicit Host(const QList<Server>& servers = {}) : Host(servers, std::nullopt) {}
    // Over the real server work (the end-to-end tests).
    Host(const QList<Server>& servers, RegistryFlow real) : Host(servers, std::optional<RegistryFlow>(std::move(real))) {}
    ~Host() override
    {
        flow->hold = false;
        flow->holdScripts = false;
        settle();
    }

    ServerRegistry& registry() override { return registry_; }
    AddServerBox& addServerBox() override { return box_; }
    ShotStore& shots() override { return shots_; }
    Settings settings() const override { return settings_; }
    void setSettings(const Settings& settings) override
    {
        settings_ = settings;
        ++settingsWrites;
        Q_EMIT settingsChanged();
    }
    bool accessibilityTrusted() const override { return trusted_; }
    void setTrusted(bool trusted)
    {
        trusted_ = trusted;
        Q_EMIT accessibilityTrustedChanged();
    }
    void requestAccessibility() override { calls << q("requestAccessibility"); }
    void resetAccessibility() override { calls << q("resetAccessibility"); }
    std::optional<ParkedRemoval> pendingRemoval() const override { return pending_; }
    void setPendingRemoval(std::optional<ParkedRemoval> removal) override
    {
        pending_ = std::move(removal);
        Q_EMIT pendingRemovalChanged();
    }
    void fillServer(const Server& server) override { filled << server.id; }
    void showToast(const QString& line) override { toasts << line; }
    void copyText(const QString& text, const QString& name) override { copies << std::make_pair(text, name); }
    void hidePanel() override { calls << q("hidePanel"); }
    void openOnboarding() override { calls << q("openOnboarding"); }

    std::shared_ptr<ScriptedFlow> flow;
    QStringList toasts;
    QStringList calls;
    QList<QUuid> filled;
    QList<std::pair<QString, QString>> copies;
    int settingsWrites = 0;
    Settings settings_ = [] {
        Settings s;
        s.onboardingDone = true;
        return s;
    }();

private:
    Host(const QList<Server>& servers, std::optional<RegistryFlow> real)
        : flow(std::make_shared<ScriptedFlow>()),
          seeded_(seed(dir, servers)),
          stateStore_(Store(dir.path())),
          sequencer_(Store(dir.path()), QDateTime::currentDateTimeUtc()),
          shots_(stateStore_, sequencer_),
          registry_(stateStore_, real ? std::move(*real) : ScriptedFlow::bind(flow)),
          box_(registry_)
    {
    }

    static bool seed(const QTemporaryDir& dir, const QList<Server>& servers)
    {
        if (servers.isEmpty())
            return false;
        StateStore seed{Store(dir.path())};
        seed.state.servers = servers;
        seed.save();
        return true;
    }

public:
    QTemporaryDir dir;

private:
    bool seeded_;
    StateStore stateStore_;
    Sequencer sequencer_;
    ShotStore shots_;
    ServerRegistry registry_;
    AddServerBox box_;
    bool trusted_ = true;
    std::optional<ParkedRemoval> pending_;
};

} // namespace ServerViewsKit
