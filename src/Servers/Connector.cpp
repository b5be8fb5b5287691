#include "Servers/Connector.h"

#include "Core/LocalSystem.h"
#include "Servers/ProbeDecision.h"
#include "Servers/SSHConfigLookup.h"
#include "Servers/UserCandidates.h"
#include "Storage/Log.h"
#include "Storage/DataLayout.h"
#include "Storage/Paths.h"
#include "Transfer/SSHOptions.h"
#include "Transfer/SSHRunner.h"
#include "Core/WaitPool.h"

#include <QDir>
#include <QElapsedTimer>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace Connector {
namespace {

const QString marker = QString::fromUtf16(ProbeDecision::probeMarker);

// Finished children, handed from the pool threads to the probe's own thread.
struct Mailbox {
    std::mutex mutex;
    std::condition_variable changed;
    std::deque<std::pair<int, ProbeOutcome>> finished;

    void post(int index, ProbeOutcome outcome)
    {
        {
            std::lock_guard lock(mutex);
            finished.emplace_back(index, std::move(outcome));
        }
        changed.notify_all();
    }
};

} // namespace

ProbeContext defaultContext()
{
    ProbeContext context;
    context.run = [](const QStringList& arguments, double timeoutSeconds, const CancelToken& cancel) {
        return SSHRunner().run(arguments, std::nullopt, timeoutSeconds, cancel);
    };
    context.sshConfigPath = QStringLiteral("~/.ssh/config");
    context.localUser = LocalSystem::loginName();
    context.appKnownHosts = DataLayout(Paths::dataDirectory()).knownHosts();
    return context;
}

QString probeCommand()
{
    return QStringLiteral("echo %1; hostname").arg(marker);
}

QStringList jumpArguments(const std::optional<QString>& proxyJump)
{
    return SSHOptions::jumpArguments(proxyJump);
}

QStringList probeArguments(const ServerAddress& address, const QString& user, const QString& appKnownHosts,
                           const std::optional<QString>& proxyJump)
{
    QStringList args{
        QStringLiteral("-T"),
        QStringLiteral("-o"), QStringLiteral("BatchMode=yes"),
        QStringLiteral("-o"), QStringLiteral("IdentitiesOnly=yes"),
        // Unreachable fails within 8 s, well inside the probe's own time-out.
        QStringLiteral("-o"), QStringLiteral("ConnectTimeout=8"),
        QStringLiteral("-o"), QStringLiteral("ConnectionAttempts=1"),
        QStringLiteral("-o"), QStringLiteral("PasswordAuthentication=no"),
        QStringLiteral("-o"), QStringLiteral("KbdInteractiveAuthentication=no"),
        QStringLiteral("-o"), QStringLiteral("NumberOfPasswordPrompts=0"),
        QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=accept-new"),
        QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + SSHOptions::quotedPath(appKnownHosts)
                                  + QStringLiteral(" ~/.ssh/known_hosts"),
        QStringLiteral("-o"), QStringLiteral("ClearAllForwardings=yes"),
        QStringLiteral("-o"), QStringLiteral("ControlMaster=no"),
        QStringLiteral("-o"), QStringLiteral("ControlPath=none"),
        QStringLiteral("-o"), QStringLiteral("LogLevel=ERROR"),
    };
    if (address.port)
        args << QStringLiteral("-p") << QString::number(*address.port);
    args << jumpArguments(proxyJump);
    args << QStringLiteral("--") << user + u'@' + address.host << probeCommand();
    return args;
}

Report probe(const ServerAddress& address, const std::optional<QString>& knownUser,
             const std::optional<QString>& proxyJump, double timeoutSeconds,
             const LogFunction& log, const CancelToken& cancel,
             const ProbeContext& context)
{
    const SSHConfigLookup::Resolved resolved = SSHConfigLookup::load(context.sshConfigPath).resolve(address.host);
    QStringList candidates = UserCandidates::ordered(address.user ? address.user : knownUser, resolved.user,
                                                     context.localUser, UserCandidates::defaults());
    if (candidates.size() > 4)
        candidates = candidates.mid(0, 4);

    QElapsedTimer clock;
    clock.start();
    QString target = address.host;
    if (address.port)
        target += u':' + QString::number(*address.port);
    Log::write(QStringLiteral("探测 ") + target + QStringLiteral("：候选 ") + candidates.join(QStringLiteral(" → ")));

    const int count = static_cast<int>(candidates.size());
    std::vector<std::optional<ProbeOutcome>> outcomes(static_cast<size_t>(count));
    std::vector<CancelToken> tokens(static_cast<size_t>(count));
    // The probe itself runs on the WaitPool and waits for its children, so they get threads of
    // their own: queued on the same pool they would never start once probes fill it.
    std::vector<std::thread> children;
    auto mailbox = std::make_shared<Mailbox>();
    int nextIndex = 0;
    int running = 0;

    auto start = [&](int index) {
        const QStringList arguments = probeArguments(address, candidates.at(index), context.appKnownHosts, proxyJump);
        const CancelToken token = tokens[static_cast<size_t>(index)];
        const RunFunction run = context.run;
        auto child = [=] {
            const CommandResult result = run(arguments, timeoutSeconds, token);
            mailbox->post(index, result.cancelled ? ProbeOutcome::other(QStringLiteral("已取消"))
                                                  : ProbeDecision::classify(result.status, result.stdOut,
                                                                            result.stdErr, result.timedOut,
                                                                            marker));
        };
        try {
            children.emplace_back(child);
        } catch (const std::system_error&) {
            child(); // no thread to be had: run it here, one at a time
        }
        ++running;
    };
    auto cancelAll = [&] {
        for (const CancelToken& token : tokens)
            token.cancel();
    };

    if (count > 0 && !cancel.isCancelled())
        start(nextIndex++);

    ProbeDecision::Decision decision = ProbeDecision::Decision::allFailed();
    bool firstDone = false;
    bool cancelSeen = false;
    while (running > 0) {
        std::pair<int, ProbeOutcome> done;
        {
            std::unique_lock lock(mailbox->mutex);
            while (mailbox->finished.empty()) {
                if (!cancelSeen && cancel.isCancelled()) {
                    cancelSeen = true;
                    lock.unlock();
                    cancelAll();
                    lock.lock();
                    continue;
                }
                // The cancel token has no callback, so look at it now and then while waiting.
                mailbox->changed.wait_for(lock, std::chrono::milliseconds(50));
            }
            done = std::move(mailbox->finished.front());
            mailbox->finished.pop_front();
        }
        --running;
        const int index = done.first;
        outcomes[static_cast<size_t>(index)] = done.second;
        if (log)
            log(QStringLiteral("  ") + candidates.at(index) + QStringLiteral("：") + done.second.brief());

        decision = ProbeDecision::decide(outcomes);
        if (decision.kind != ProbeDecision::Decision::Kind::pending)
            break;
        decision = ProbeDecision::Decision::allFailed();
        if (cancel.isCancelled())
            continue; // no new children; the running ones end as cancelled
        if (!firstDone) {
            firstDone = true;
            while (nextIndex < count && nextIndex < 3)
                start(nextIndex++);
        } else if (nextIndex < count) {
            start(nextIndex++);
        }
    }

    // Decided: the others are cancelled, and the probe ends only when every child has ended.
    cancelAll();
    for (std::thread& child : children)
        child.join();

    Report report;
    report.triedUsers = candidates;
    for (int i = 0; i < count; ++i) {
        if (outcomes[static_cast<size_t>(i)])
            report.perUser.insert(candidates.at(i), *outcomes[static_cast<size_t>(i)]);
    }
    report.elapsed = static_cast<double>(clock.nsecsElapsed()) / 1e9;
    const QString seconds = QString::asprintf("%.1f", report.elapsed);

    if (decision.kind == ProbeDecision::Decision::Kind::success) {
        const QString user = candidates.at(decision.index);
        report.ok = true;
        report.user = user;
        report.hostname = outcomes[static_cast<size_t>(decision.index)]->hostName;
        Log::write(QStringLiteral("探测成功：") + user + u'@' + address.host + QStringLiteral("（") + seconds
                   + QStringLiteral("s）"));
        return report;
    }

    std::vector<ProbeOutcome> finished;
    for (const auto& outcome : outcomes) {
        if (outcome)
            finished.push_back(*outcome);
    }
    report.failure = ProbeDecision::summarize(finished, candidates);
    Log::write(QStringLiteral("探测失败：") + report.failure->message + QStringLiteral("（") + seconds
               + QStringLiteral("s）"));
    return report;
}

} // namespace Connector
