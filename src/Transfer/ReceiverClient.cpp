/*
 * Runs requests to the receiver as ssh child processes and turns what they leave behind into a
 * value or a failure. ping, put, remove and purge go through request(), which builds the arguments
 * and hands them to the runner, and then through failureOf(), which reads the reply.
 * verifyRestricted() builds its own arguments, as it must not share a connection. The request
 * methods are const and keep nothing between calls.
 */
#include "Transfer/ReceiverClient.h"

#include "Core/ShotName.h"
#include "Transfer/SSHConfig.h"
#include "Transfer/SSHOptions.h"

namespace {

// Has the kind and code of a receiver's own refusal, so callers need not tell a name refused here
// from one refused there.
ReceiverClient::Failure badName()
{
    return ReceiverFailure::receiver(QStringLiteral("bad-name"), ReceiverProtocol::describe(QStringLiteral("bad-name")));
}

} // namespace

ReceiverClient::ReceiverClient(QString configPath, ChildProcess runner)
    : configPath_(std::move(configPath)), runner_(std::move(runner))
{
}

CommandResult ReceiverClient::request(const Server& server, const QStringList& words,
                                      const std::optional<QByteArray>& input, double timeout,
                                      const CancelToken& cancel, Connection connection) const
{
    QStringList arguments = SSHConfig::arguments(server, words, configPath_);
    // Options on the command line win over the file.
    if (connection == Connection::own)
        arguments = SSHOptions::ownMaster(std::move(arguments));
    return runner_.run(arguments, input, timeout, cancel);
}

std::optional<ReceiverClient::Failure> ReceiverClient::failureOf(const CommandResult& result)
{
    // The reply is read before anything else, so a run that answered "ok" counts as a success even
    // if it then timed out or ssh left a non-zero status.
    const ReceiverProtocol::Reply reply = ReceiverProtocol::parse(result.stdOut);
    switch (reply.kind) {
    case ReceiverProtocol::Reply::Kind::ok:
        return std::nullopt;
    case ReceiverProtocol::Reply::Kind::err:
        return ReceiverFailure::receiver(reply.code, ReceiverProtocol::describe(reply.code));
    case ReceiverProtocol::Reply::Kind::other:
        break;
    }
    // A receiver says a line or two; one that floods its output until the deadline ends it is
    // not answering as it should, whatever the clock says.
    if (result.stdOutOverflowed && !result.cancelled)
        return ReceiverFailure::of(ReceiverFailure::Kind::other, ReceiverProtocol::noReplyMessage());
    // A cancelled run comes here even when its output overflowed, so it is reported as cancelled
    // and not as a missing reply.
    return ReceiverProtocol::transportFailure(result.timedOut, result.stdErr, result.status, result.cancelled);
}

ReceiverClient::Outcome<ReceiverProtocol::Ping> ReceiverClient::ping(const Server& server, double timeout,
                                                                     const CancelToken& cancel, Connection connection) const
{
    const CommandResult result = request(server, ReceiverProtocol::pingCommand(), std::nullopt, timeout, cancel, connection);
    if (auto failure = failureOf(result))
        return {std::nullopt, std::move(failure)};
    // The reply is known to be "ok" by now, so an empty result means that its words do not read,
    // such as "ok 1" without a directory and sizes. That is a malformed reply and not a transport
    // failure.
    if (auto ping = ReceiverProtocol::parsePing(result.stdOut))
        return {std::move(ping), std::nullopt};
    return {std::nullopt, ReceiverFailure::of(ReceiverFailure::Kind::other, ReceiverProtocol::malformedReplyMessage())};
}

bool ReceiverClient::verifyRestricted(const Server& server, double timeout, const CancelToken& cancel) const
{
    // No control socket at all: a shared connection would carry the restriction it was opened with.
    const QStringList arguments =
        SSHOptions::unshared(SSHConfig::arguments(server, ReceiverProtocol::restrictionTestCommand(), configPath_));
    const CommandResult result = runner_.run(arguments, ReceiverProtocol::restrictionTestInput(), timeout, cancel);
    // A run that timed out or never connected has no "err bad-request" in its output and gives
    // false too: false means not proven, not that a shell opened.
    return ReceiverProtocol::isRestricted(result.stdOut, result.status);
}

std::optional<ReceiverClient::Failure> ReceiverClient::put(const Server& server, const QString& name, const QByteArray& data,
                                                           double timeout, const CancelToken& cancel) const
{
    // Checked before ssh starts, because the name becomes a word of the remote command.
    if (!ShotName::isValid(name))
        return badName();
    // The announced size is taken from the same bytes that are passed as input, so the two agree.
    return failureOf(request(server, ReceiverProtocol::putCommand(name, data.size()), data, timeout, cancel, Connection::shared));
}

std::optional<ReceiverClient::Failure> ReceiverClient::remove(const Server& server, const QString& name, double timeout,
                                                              const CancelToken& cancel) const
{
    if (!ShotName::isValid(name))
        return badName();
    return failureOf(request(server, ReceiverProtocol::removeCommand(name), std::nullopt, timeout, cancel, Connection::shared));
}

ReceiverClient::Outcome<ReceiverProtocol::Purged> ReceiverClient::purge(const Server& server, qint64 hours, qint64 maxBytes,
                                                                        double timeout, const CancelToken& cancel) const
{
    const CommandResult result =
        request(server, ReceiverProtocol::purgeCommand(hours, maxBytes), std::nullopt, timeout, cancel, Connection::shared);
    // As in ping, exactly one of value and failure is set on each way out.
    if (auto failure = failureOf(result))
        return {std::nullopt, std::move(failure)};
    if (auto purged = ReceiverProtocol::parsePurge(result.stdOut))
        return {std::move(purged), std::nullopt};
    return {std::nullopt, ReceiverFailure::of(ReceiverFailure::Kind::other, ReceiverProtocol::malformedReplyMessage())};
}

bool ReceiverClient::closeSharedConnection(const Server& server) const
{
    return SSHConfig::closeSharedConnection(server, configPath_, runner_).status == 0;
}

std::optional<QString> ReceiverClient::remotePath(const Server& server, const QString& name)
{
    if (!server.setup.remoteDirAbsolute)
        return std::nullopt;
    // With "/srv/a" and "x.png" this gives "/srv/a/shots/x.png"; the name is not checked here.
    return *server.setup.remoteDirAbsolute + QStringLiteral("/shots/") + name;
}
