#pragma once

#include "Transfer/ReceiverClient.h"
#include "Transfer/ReceiverSessions.h"
#include "Uploads/UploaderTransport.h"

// The uploader's receiver requests over ssh, through the generated configuration and the
// program key: puts over the receivers' serves, the rest one request a run. Safe to call
// from several threads at once.
class UploaderReceiverTransport : public UploaderTransport {
public:
    // configPath: the generated ssh_config (DataLayout::sshConfig).
    explicit UploaderReceiverTransport(QString configPath);

    std::optional<QString> remotePath(const Server& server, const QString& name) const override;
    std::optional<Failure> put(const Server& server, const QString& name, const QByteArray& data,
                               double timeoutSeconds) override;
    std::optional<Failure> remove(const Server& server, const QString& name, double timeoutSeconds) override;
    std::optional<Purged> purge(const Server& server, int hours, qint64 maxBytes, double timeoutSeconds) override;
    void closeSharedConnection(const Server& server) override;

    // The client's failure in the uploader's terms: a time-out is a failure without a receiver
    // code whose message is the time-out text.
    static Failure failureOf(const ReceiverClient::Failure& failure);

private:
    ReceiverSessions sessions_;
};
