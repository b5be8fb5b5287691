/*
 * Tries a few login names on one server over ssh, without prompts, and reports which one works or
 * why none did. probe() gathers the candidates, hands them to a ProbeRun and lets that turn its
 * decision into a Report. The tries run as WaitPool tasks that get copies of what they need and
 * give back only a ProbeOutcome, so the run's vectors are touched by one thread and need no lock.
 * A candidate's index ties its token, its answer and its running try together. decide() has to
 * come before report(), which reads the answers it stored.
 */
#include "Servers/Connector.h"

#include "Core/WaitPool.h"
#include "Servers/ProbeDecision.h"
#include "Servers/SSHConfigLookup.h"
#include "Servers/UserCandidates.h"
#include "Storage/Log.h"
#include "Transfer/ChildProcess.h"
#include "Transfer/SSHOptions.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>

#include <vector>

namespace Connector {
namespace {

// Shared by the remote command, which echoes it, and by classify(), which is given it to judge the
// output; both sides must use the same string.
const QString marker = QString::fromUtf16(ProbeDecision::probeMarker);

// One probe: its candidates, the tries under way and what each answered.
class ProbeRun {
public:
    ProbeRun(const ServerAddress& address, const std::optional<QString>& proxyJump, QStringList candidates,
             const TaskScope& scope, const ProbeContext& context)
        : address_(address), proxyJump_(proxyJump), candidates_(std::move(candidates)), scope_(scope),
          context_(context), outcomes_(static_cast<size_t>(candidates_.size()))
    {
        // One token per candidate, at the candidate's index, so that start() can look it up and
        // cancelAll() can stop the tries without touching the scope's own token.
        for (qsizetype i = 0; i < candidates_.size(); ++i)
            tokens_.push_back(scope_.cancel.linked());
    }

    // Runs the tries until a decision; every try has ended when it returns.
    ProbeDecision::Decision decide();
    Report report(const ProbeDecision::Decision& decision, double elapsed) const;

private:
    void start(int index);
    // Waits for the first of the tries under way to end: its candidate's index and answer.
    std::pair<int, ProbeOutcome> next();
    void cancelAll() const
    {
        for (const CancelToken& token : tokens_)
            token.cancel();
    }

    // These references point at probe()'s arguments, so a ProbeRun must not outlive that call.
    // candidates_ is a copy of its own and must stay declared before outcomes_, whose size is
    // taken from it.
    const ServerAddress& address_;
    const std::optional<QString>& proxyJump_;
    const QStringList candidates_;
    const TaskScope& scope_;
    const ProbeContext& context_;
    // Indexed by candidate, not by order of arrival; empty until that candidate has answered.
    std::vector<std::optional<ProbeOutcome>> outcomes_;
    std::vector<CancelToken> tokens_;
    // The tries under way: their candidates' indices and their answers to come.
    std::vector<int> runningIndices_;
    // Runs parallel to runningIndices_: the same position means the same try, so both grow in
    // start() and shrink in next() together.
    std::vector<QFuture<ProbeOutcome>> running_;
    int nextIndex_ = 0;
};

// Starts the try for one candidate. The task captures local copies and not the ProbeRun, whose
// vectors change while it runs.
void ProbeRun::start(int index)
{
    const QStringList arguments = probeArguments(address_, candidates_.at(index), context_.appKnownHosts, proxyJump_);
    const CancelToken token = tokens_[static_cast<size_t>(index)];
    const RunFunction run = context_.run;
    const double timeout = scope_.timeoutSeconds;
    runningIndices_.push_back(index);
    running_.push_back(QtConcurrent::run(WaitPool::instance(), [=] {
        const CommandResult result = run(arguments, timeout, token);
        // The output and status of a cancelled child say nothing about the login name, so they are
        // not classified.
        if (result.cancelled)
            return ProbeOutcome::other(QStringLiteral("已取消"));
        return ProbeDecision::classify(result.status, result.stdOut, result.stdErr, result.timedOut, marker);
    }));
}

// Needs at least one running try, which decide()'s loop condition ensures: for an empty range
// whenAny gives the index -1, which must not reach the vectors.
std::pair<int, ProbeOutcome> ProbeRun::next()
{
    QtFuture::WhenAnyResult<ProbeOutcome> first;
    // The probe holds a place on the same pool as its tries. Waiting through awaitTasks lends that
    // place out; a plain wait could leave the tries without a thread.
    WaitPool::awaitTasks([&] { first = QtFuture::whenAny(running_.begin(), running_.end()).result(); });
    const auto at = static_cast<size_t>(first.index);
    std::pair<int, ProbeOutcome> done{runningIndices_[at], first.future.result()};
    running_.erase(running_.begin() + first.index);
    runningIndices_.erase(runningIndices_.begin() + first.index);
    return done;
}

ProbeDecision::Decision ProbeRun::decide()
{
    // With four candidates, index 0 runs alone, its answer starts 1 and 2, and the next answer
    // starts 3. Every round judges all the answers so far, so an answer that decides stops further
    // starts.
    const int count = static_cast<int>(candidates_.size());
    if (count > 0 && !scope_.cancel.isCancelled())
        start(nextIndex_++);

    // Also the result when nothing was started: no candidates, or a scope cancelled beforehand.
    ProbeDecision::Decision decision = ProbeDecision::Decision::allFailed();
    bool firstDone = false;
    while (!running_.empty()) {
        const auto [index, outcome] = next();
        outcomes_[static_cast<size_t>(index)] = outcome;
        scope_.write(QStringLiteral("  ") + candidates_.at(index) + QStringLiteral("：") + outcome.brief());

        decision = ProbeDecision::decide(outcomes_);
        if (decision.kind != ProbeDecision::Decision::Kind::pending)
            break;
        // A pending decision must not leave this method. After a cancel the loop can run dry with
        // candidates that were never tried, and that has to count as failed.
        decision = ProbeDecision::Decision::allFailed();
        if (scope_.cancel.isCancelled())
            continue; // no new tries; the running ones end as cancelled
        // After the first answer two more at once, then one for each that ends.
        if (!firstDone) {
            firstDone = true;
            while (nextIndex_ < count && nextIndex_ < 3)
                start(nextIndex_++);
        } else if (nextIndex_ < count) {
            start(nextIndex_++);
        }
    }
    // Decided: the others are cancelled, and the probe ends only when every try has ended.
    cancelAll();
    // next() has already taken the finished tries out, so these are the ones just cancelled.
    for (QFuture<ProbeOutcome>& remaining : running_)
        WaitPool::awaitTasks([&] { remaining.waitForFinished(); });
    return decision;
}

Report ProbeRun::report(const ProbeDecision::Decision& decision, double elapsed) const
{
    Report report;
    // Holds the whole candidate list, started or not, while perUser below gets an entry only for a
    // candidate that answered.
    report.triedUsers = candidates_;
    for (qsizetype i = 0; i < candidates_.size(); ++i) {
        if (outcomes_[static_cast<size_t>(i)])
            report.perUser.insert(candidates_.at(i), *outcomes_[static_cast<size_t>(i)]);
    }
    report.elapsed = elapsed;
    const QString seconds = QString::asprintf("%.1f", report.elapsed);

    if (decision.kind == ProbeDecision::Decision::Kind::success) {
        const QString user = candidates_.at(decision.index);
        report.ok = true;
        report.user = user;
        // A success decision must point at a candidate whose answer is stored, since the optional
        // is read without a check.
        report.hostname = outcomes_[static_cast<size_t>(decision.index)]->hostName;
        Log::write(QStringLiteral("探测成功：") + user + u'@' + address_.host + QStringLiteral("（") + seconds
                   + QStringLiteral("s）"));
        return report;
    }
    // Keeps candidate order but closes the gaps, so positions here no longer match those in
    // candidates_.
    std::vector<ProbeOutcome> finished;
    for (const auto& outcome : outcomes_) {
        if (outcome)
            finished.push_back(*outcome);
    }
    report.failure = ProbeDecision::summarize(finished, candidates_);
    Log::write(QStringLiteral("探测失败：") + report.failure->message + QStringLiteral("（") + seconds
               + QStringLiteral("s）"));
    return report;
}

} // namespace

ProbeContext systemContext(const QString& sshProgram, const QString& sshConfigPath, const QString& localUser,
                           const QString& appKnownHosts)
{
    ProbeContext context;
    // Captures the program path by value, because the context is used after this call has
    // returned.
    context.run = [sshProgram](const QStringList& arguments, double timeoutSeconds, const CancelToken& cancel) {
        return ChildProcess(sshProgram).run(arguments, std::nullopt, timeoutSeconds, cancel);
    };
    context.userSsh = UserSsh::of(sshProgram, sshConfigPath);
    context.localUser = localUser;
    context.appKnownHosts = appKnownHosts;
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

// The login target and the command must stay the last two entries: scriptArguments() takes exactly
// those off to put its own in. Options belong before "--", which keeps a target that starts with a
// dash from being read as one.
QStringList probeArguments(const ServerAddress& address, const QString& user, const QString& appKnownHosts,
                           const std::optional<QString>& proxyJump)
{
    // BatchMode and the three password options make ssh fail where it would ask. accept-new stores
    // the key of an unknown host but still refuses a changed one; new keys go to the first file
    // listed, the program's own, while the user's file is only consulted. ControlMaster and
    // ControlPath rule out an already open shared connection, which would answer without testing
    // the login. Forwardings from the user's configuration are dropped, as their ports may be
    // taken.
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
    // Without a port of its own, the address leaves the choice to the ssh configuration or ssh's
    // default.
    if (address.port)
        args << QStringLiteral("-p") << QString::number(*address.port);
    args << jumpArguments(proxyJump);
    args << QStringLiteral("--") << user + u'@' + address.host << probeCommand();
    return args;
}

Report probe(const ServerAddress& address, const std::optional<QString>& knownUser,
             const std::optional<QString>& proxyJump, const TaskScope& scope, const ProbeContext& context)
{
    // The address's own login name outranks the known one. A blank name counts as none below, so
    // the configuration is then asked.
    const std::optional<QString> explicitUser = address.user ? address.user : knownUser;
    std::optional<QString> configUser;
    if (!explicitUser || explicitUser->trimmed().isEmpty()) {
        // The file's Host blocks first; what ssh itself makes of the host covers an Include or
        // a Match of the user's.
        configUser = SSHConfigLookup::load(context.userSsh.configFile).resolve(address.host).user;
        if (!configUser) {
            const auto dump = context.userSsh.dump(UserSsh::arguments(address.host, std::nullopt, std::nullopt),
                                                   scope.cancel);
            // ssh -G prints a user even when none is configured, namely the local one, so
            // configured() is given the local name as well.
            configUser = UserCandidates::configured(dump ? dump->value(u"user") : std::nullopt, context.localUser);
        }
    }
    QStringList candidates =
        UserCandidates::ordered(explicitUser, configUser, context.localUser, UserCandidates::defaults());
    // Caps the number of logins at the server; names further down the order are dropped.
    if (candidates.size() > 4)
        candidates = candidates.mid(0, 4);

    // Started after the configuration lookup, so the reported time covers the tries alone.
    QElapsedTimer clock;
    clock.start();
    QString target = address.host;
    if (address.port)
        target += u':' + QString::number(*address.port);
    Log::write(QStringLiteral("探测 ") + target + QStringLiteral("：候选 ") + candidates.join(QStringLiteral(" → ")));

    ProbeRun run(address, proxyJump, candidates, scope, context);
    const ProbeDecision::Decision decision = run.decide();
    return run.report(decision, static_cast<double>(clock.nsecsElapsed()) / 1e9);
}

} // namespace Connector
