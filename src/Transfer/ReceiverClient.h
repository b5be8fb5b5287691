#pragma once

#include "Storage/Server.h"
#include "Core/CancelToken.h"
#include "Transfer/ReceiverFailure.h"
#include "Transfer/ReceiverProtocol.h"
#include "Transfer/ChildProcess.h"

#include <QByteArray>
#include <QString>
#include <optional>

// The program's side of the receiver channel: each request is one ssh run through the
// generated configuration with the server's alias, judged by the receiver's reply line or,
// without one, by what ssh left on standard error. Blocking; callers run it on the WaitPool.
class ReceiverClient {
public:
    using Failure = ReceiverFailure;

    template <typename T>
    struct Outcome {
        std::optional<T> value;
        std::optional<Failure> failure;
        bool ok() const { return value.has_value(); }
    };

    // configPath: the generated ssh_config (DataLayout::sshConfig).
    explicit ReceiverClient(QString configPath, ChildProcess runner = ChildProcess::ssh());

    // Which ssh connection a request goes over.
    enum class Connection {
        shared, // the server's shared connection when one is up
        // A connection of its own, bypassing any shared one (the connect flow's first ping),
        // whose master binds its control socket where the shared ones do: it fails where
        // uploads would.
        own,
    };

    Outcome<ReceiverProtocol::Ping> ping(const Server& server, double timeout, const CancelToken& cancel = {},
                                         Connection connection = Connection::shared) const;
    // True only when the key provably cannot open a shell. Always over a connection of its
    // own: a shared one would still carry the restriction it was opened with.
    bool verifyRestricted(const Server& server, double timeout, const CancelToken& cancel = {}) const;
    // Nothing on success.
    std::optional<Failure> put(const Server& server, const QString& name, const QByteArray& data, double timeout,
                               const CancelToken& cancel = {}) const;
    std::optional<Failure> remove(const Server& server, const QString& name, double timeout,
                                  const CancelToken& cancel = {}) const;
    Outcome<ReceiverProtocol::Purged> purge(const Server& server, qint64 hours, qint64 maxBytes, double timeout,
                                            const CancelToken& cancel = {}) const;
    // Ends the server's shared connection if one is up (after a revocation, a removal or a
    // change of its connection fields). True when ssh reported it closed.
    bool closeSharedConnection(const Server& server) const;

    // "<absolute remote directory>/shots/<name>", or nothing before the directory is known.
    static std::optional<QString> remotePath(const Server& server, const QString& name);

    // The outcome of one run as a request's failure, or nothing when the reply is "ok".
    static std::optional<Failure> failureOf(const CommandResult& result);

private:
    CommandResult request(const Server& server, const QStringList& words, const std::optional<QByteArray>& input,
                          double timeout, const CancelToken& cancel, Connection connection) const;

    QString configPath_;
    ChildProcess runner_;
};
