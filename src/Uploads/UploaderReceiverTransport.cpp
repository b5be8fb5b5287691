/*
 * Adapts the uploader's blocking requests to the receiver classes and turns their failures into
 * the uploader's own type. Puts go through sessions_ itself, while removals and purges go through
 * the client it hands out, so closing a server has to reach both. Nothing is retried here: a
 * failure goes straight back to the caller.
 */
#include "Uploads/UploaderReceiverTransport.h"

#include "Transfer/ReceiverProtocol.h"

UploaderReceiverTransport::UploaderReceiverTransport(QString configPath) : sessions_(std::move(configPath)) {}

std::optional<QString> UploaderReceiverTransport::remotePath(const Server& server, const QString& name) const
{
    return ReceiverClient::remotePath(server, name);
}

UploaderTransport::Failure UploaderReceiverTransport::failureOf(const ReceiverClient::Failure& failure)
{
    // The kind alone decides timedOut; the message passes through unchanged.
    return Failure{failure.message, failure.kind == ReceiverFailure::Kind::timeOut};
}

std::optional<UploaderTransport::Failure> UploaderReceiverTransport::put(const Server& server, const QString& name,
                                                                         const QByteArray& data, double timeoutSeconds)
{
    if (const auto failure = sessions_.put(server, name, data, timeoutSeconds))
        return failureOf(*failure);
    return std::nullopt;
}

std::optional<UploaderTransport::Failure> UploaderReceiverTransport::remove(const Server& server, const QString& name,
                                                                            double timeoutSeconds)
{
    if (const auto failure = sessions_.client().remove(server, name, timeoutSeconds))
        return failureOf(*failure);
    return std::nullopt;
}

std::optional<UploaderTransport::Purged> UploaderReceiverTransport::purge(const Server& server, int hours,
                                                                          qint64 maxBytes, double timeoutSeconds)
{
    const auto outcome = sessions_.client().purge(server, hours, maxBytes, timeoutSeconds);
    // Here nullopt means failure, the reverse of put and remove, and the reason is dropped.
    if (!outcome.ok())
        return std::nullopt;
    return Purged{outcome.value->files, outcome.value->bytes};
}

void UploaderReceiverTransport::closeSharedConnection(const Server& server)
{
    // The put side is closed first, then the connection behind the client's single requests.
    sessions_.close(server);
    sessions_.client().closeSharedConnection(server);
}
