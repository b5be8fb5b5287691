#pragma once

#include "Storage/Server.h"

#include <QByteArray>
#include <QString>

#include <optional>

// The receiver requests the uploader makes, as blocking calls that the uploader runs on the
// WaitPool (several at once, for one or many servers). The program's implementation speaks to
// the receiver over ssh (UploaderReceiverTransport); logic tests script their own.
class UploaderTransport {
public:
    struct Failure {
        QString message;       // final Chinese text, stored as the upload's error
        bool timedOut = false; // the request ran into its time-out
        bool operator==(const Failure&) const = default;
    };
    struct Purged {
        int files = 0;
        qint64 bytes = 0;
    };

    virtual ~UploaderTransport() = default;

    // Where a shot file lands on the server; nothing before its absolute directory is known.
    virtual std::optional<QString> remotePath(const Server& server, const QString& name) const = 0;
    // Nothing on success.
    virtual std::optional<Failure> put(const Server& server, const QString& name, const QByteArray& data,
                                       double timeoutSeconds) = 0;
    virtual std::optional<Failure> remove(const Server& server, const QString& name, double timeoutSeconds) = 0;
    virtual std::optional<Purged> purge(const Server& server, int hours, qint64 maxBytes, double timeoutSeconds) = 0;
    // Ends the server's shared ssh connection, if one is up.
    virtual void closeSharedConnection(const Server& server) = 0;
};
