#pragma once

// What the server views' tests and pictures share: a host over a real registry and shot store
// in a private data folder, whose server work is a scripted stand-in, and which
// records what the views asked of the application (toasts, settings, copies, window hooks).
#include "App/ServerViewsHost.h"
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Core/WaitPool.h"
#include "Servers/ServerRegistry.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Storage/StateStore.h"
#include "Transfer/SSHKey.h"
#include "Servers/ScriptedRegistryFlow.h"
#include "fixtures/ManualClock.h"
#include "fixtures/TestEnv.h"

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

using ScriptedRegistryFlow::failedOutcome;
using ScriptedRegistryFlow::makeServer;
using ScriptedRegistryFlow::okOutcome;
using ScriptedRegistryFlow::settle;
using ScriptedRegistryFlow::waitFor;
using ScriptedFlow = ScriptedRegistryFlow::Flow;

// The real registry, shot store and clock the host is built over, made before it.
struct HostParts {
    HostParts(const QList<Server>& servers, std::shared_ptr<RegistryFlow> real)
        : flow(std::make_shared<ScriptedFlow>()),
          seeded_(seed(dir, servers)),
          stateStore_(Store(DataLayout(dir.path()))),
          sequencer_(Store(DataLayout(dir.path())), QDateTime::currentDateTimeUtc()),
          shotStore(stateStore_, sequencer_, QDateTime::currentDateTimeUtc()),
          serverRegistry(stateStore_, clock, real ? std::move(real) : std::shared_ptr<RegistryFlow>(flow))
    {
    }

    static bool seed(const QTemporaryDir& dir, const QList<Server>& servers)
    {
        if (servers.isEmpty())
            return false;
        StateStore seed{Store(DataLayout(dir.path()))};
        seed.save(servers);
        return true;
    }

    QTemporaryDir dir;
    // The registry's and the views' clock; its wall clock starts at the real one, so "today"
    // is the real today.
    ManualClock clock{QDateTime::currentDateTimeUtc()};
    std::shared_ptr<ScriptedFlow> flow;

private:
    bool seeded_;
    StateStore stateStore_;
    Sequencer sequencer_;

protected:
    ShotStore shotStore;
    ServerRegistry serverRegistry;
};

class Host : public HostParts, public ServerViewsHost {
public:
    explicit Host(const QList<Server>& servers = {}) : Host(servers, nullptr) {}
    // Over the real server work (the end-to-end tests).
    Host(const QList<Server>& servers, std::shared_ptr<RegistryFlow> real)
        : HostParts(servers, std::move(real)), ServerViewsHost(serverRegistry, shotStore, clock)
    {
    }
    ~Host() override
    {
        flow->hold = false;
        flow->holdScripts = false;
        settle();
    }

    // What the tests set up and look at behind the views.
    ServerRegistry& registry() { return serverRegistry; }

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
    AccessibilityProbe::Lack requestAccessibility() override
    {
        calls << q("requestAccessibility");
        return lack;
    }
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
    std::optional<QString> programPublicLine() const override
    {
        return SSHKey::publicLine(DataLayout(dir.path()).programKey());
    }
    QString hostName() const override { return QStringLiteral("localhost"); }
    // The process's own data folder, as the program shows it.
    DataLayout dataLayout() const override
    {
        return TestEnv::layout();
    }
    std::function<QList<SSHSession>()> sessionReader() const override
    {
        return [] { return QList<SSHSession>(); };
    }
    void openOnboarding() override { calls << q("openOnboarding"); }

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
    // What a look at Accessibility finds.
    AccessibilityProbe::Lack lack = AccessibilityProbe::Lack::nothing;

private:
    bool trusted_ = true;
    std::optional<ParkedRemoval> pending_;
};

} // namespace ServerViewsKit
