#pragma once

// What the server views' tests and pictures share: a host over a real registry, shot store and
// add-server box in a private data folder, whose server work is a scripted stand-in, and which
// records what the views asked of the application (toasts, settings, copies, window hooks).
#include "Capture/Sequencer.h"
#include "Capture/ShotStore.h"
#include "Core/WaitPool.h"
#include "Servers/AddServerBox.h"
#include "Servers/ServerRegistry.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Storage/StateStore.h"
#include "Transfer/SSHKey.h"
#include "Servers/ScriptedRegistryFlow.h"
#include "UI/Servers/ServerViewsHost.h"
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

class Host : public ServerViewsHost {
public:
    explicit Host(const QList<Server>& servers = {}) : Host(servers, nullptr, 0) {}
    // Over the real server work (the end-to-end tests).
    Host(const QList<Server>& servers, std::shared_ptr<RegistryFlow> real) : Host(servers, std::move(real), 0) {}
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
    std::optional<QString> programPublicLine() const override
    {
        return SSHKey::publicLine(DataLayout(dir.path()).programKey());
    }
    QString machineName() const override { return QStringLiteral("localhost"); }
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
    Host(const QList<Server>& servers, std::shared_ptr<RegistryFlow> real, int)
        : flow(std::make_shared<ScriptedFlow>()),
          seeded_(seed(dir, servers)),
          stateStore_(Store(DataLayout(dir.path()))),
          sequencer_(Store(DataLayout(dir.path())), QDateTime::currentDateTimeUtc()),
          shots_(stateStore_, sequencer_, QDateTime::currentDateTimeUtc(), Settings().keepHours),
          registry_(stateStore_, clock, real ? std::move(real) : std::shared_ptr<RegistryFlow>(flow)),
          box_(registry_)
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

public:
    QTemporaryDir dir;
    // The registry's and the views' clock; its wall clock starts at the real one, so "today"
    // is the real today.
    ManualClock clock{QDateTime::currentDateTimeUtc()};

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
