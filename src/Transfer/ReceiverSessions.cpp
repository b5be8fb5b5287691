#include "Transfer/ReceiverSessions.h"

#include "Core/ShotName.h"
#include "Transfer/SSHConfig.h"

#include <QStringList>

#include <iterator>

ReceiverSessions::ReceiverSessions(QString configPath, ChildProcess runner)
    : configPath_(configPath), runner_(runner), client_(std::move(configPath), std::move(runner))
{
}

ReceiverSessions::~ReceiverSessions()
{
    for (auto& [key, sessions] : idle_) {
        for (auto& session : sessions)
            session->close();
    }
}

QString ReceiverSessions::keyOf(const Server& server)
{
    return QStringList{SSHConfig::hostAlias(server), server.host, QString::number(server.port), server.user.value_or(QString()),
                       server.proxyJump.value_or(QString()), server.setup.remoteDirAbsolute.value_or(QString())}
        .join(QLatin1Char('\n'));
}

std::unique_ptr<ReceiverSession> ReceiverSessions::take(const QString& key)
{
    std::vector<std::unique_ptr<ReceiverSession>> ended;
    std::unique_ptr<ReceiverSession> found;
    {
        const std::lock_guard lock(mutex_);
        // Every server's serves that ended meanwhile (their idle time ran out) go, so that no
        // ssh of ours waits unreaped.
        for (auto it = idle_.begin(); it != idle_.end();) {
            auto& waiting = it->second;
            for (auto session = waiting.begin(); session != waiting.end();) {
                if ((*session)->reusable()) {
                    ++session;
                    continue;
                }
                ended.push_back(std::move(*session));
                session = waiting.erase(session);
            }
            if (it->first == key && !waiting.empty()) {
                found = std::move(waiting.back());
                waiting.pop_back();
            }
            it = waiting.empty() ? idle_.erase(it) : std::next(it);
        }
    }
    for (auto& session : ended)
        session->close();
    return found;
}

void ReceiverSessions::giveBack(const QString& key, std::unique_ptr<ReceiverSession> session)
{
    {
        const std::lock_guard lock(mutex_);
        auto& waiting = idle_[key];
        if (static_cast<int>(waiting.size()) < idlePerServer) {
            waiting.push_back(std::move(session));
            return;
        }
    }
    session->close();
}

std::optional<ReceiverFailure> ReceiverSessions::put(const Server& server, const QString& name, const QByteArray& data,
                                                     double timeout, const CancelToken& cancel)
{
    if (!ShotName::isValid(name))
        return client_.put(server, name, data, timeout, cancel);
    const QString key = keyOf(server);
    const Clock::time_point start = Clock::now();
    const Clock::time_point deadline =
        start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(std::max(0.0, timeout)));
    auto remaining = [&] { return std::chrono::duration<double>(deadline - Clock::now()).count(); };
    auto putAlone = [&] { return client_.put(server, name, data, std::max(0.0, remaining()), cancel); };
    {
        const std::lock_guard lock(mutex_);
        const auto alone = aloneUntil_.find(key);
        if (alone != aloneUntil_.end() && start < alone->second)
            return putAlone();
    }
    if (cancel.isCancelled())
        return ReceiverProtocol::transportFailure(false, {}, -1, true);

    std::unique_ptr<ReceiverSession> session = take(key);
    bool reused = session != nullptr;
    for (;;) {
        if (!session) {
            QString failure;
            session = ReceiverSession::open(runner_.executable(),
                                            SSHConfig::arguments(server, ReceiverProtocol::serveCommand(), configPath_), &failure);
            if (!session)
                return ReceiverFailure::of(ReceiverFailure::Kind::other, failure);
        }
        const ReceiverSession::PutResult result = session->put(name, data, deadline, cancel);
        switch (result.kind) {
        case ReceiverSession::PutResult::Kind::stored:
            giveBack(key, std::move(session));
            return std::nullopt;
        case ReceiverSession::PutResult::Kind::notServed: {
            session->close();
            {
                const std::lock_guard lock(mutex_);
                aloneUntil_[key] = Clock::now() + askAgainAfter;
            }
            return putAlone();
        }
        case ReceiverSession::PutResult::Kind::failed:
            break;
        }
        session->close();
        // A serve that waited may have ended just as this put went out (its idle time was up,
        // or the shared connection closed): the put had no answer, so it goes once more on a
        // new serve. A put is the same request again; a second one only replaces the file.
        if (!(reused && result.unanswered) || cancel.isCancelled() || Clock::now() >= deadline)
            return result.failure;
        session.reset();
        reused = false;
    }
}

void ReceiverSessions::close(const Server& server)
{
    std::vector<std::unique_ptr<ReceiverSession>> closing;
    {
        const std::lock_guard lock(mutex_);
        const auto it = idle_.find(keyOf(server));
        if (it != idle_.end()) {
            closing = std::move(it->second);
            idle_.erase(it);
        }
    }
    for (auto& session : closing)
        session->close();
}
