#pragma once

#include "Updates/UpdateError.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;

// One archive transfer: streams the body of `url` into "<destination>.part" (created 0600),
// reports progress, and on a whole reply of status 200 moves the file to `destination`. The
// request bypasses every cache and gives up after 60 s without data. Only status 200 counts,
// and only up to `maxBytes`: a longer body (or a longer announced length) is cut off at once
// as sizeMismatch. Every other outcome is an UpdateError (transfer, httpStatus, diskFull or
// fileSystem) and leaves no partial file. Error texts never quote an address's query. Deletes itself when done; it
// dies with `context` without calling back.
class ArchiveFetch : public QObject {
    Q_OBJECT
public:
    using Progress = std::function<void(double fraction)>;
    using Done = std::function<void(std::optional<UpdateError> error)>;

    static void start(QObject* context, QNetworkAccessManager* manager, const QUrl& url, const QString& destination,
                      qint64 maxBytes, Progress progress, Done done, int idleTimeoutMs = 60000);

private:
    ArchiveFetch(QObject* context, QString destination, qint64 maxBytes, Progress progress, Done done);
    ~ArchiveFetch() override;

    void begin(QNetworkAccessManager* manager, const QUrl& url, int idleTimeoutMs);
    void onMetaData();
    void onReadyRead();
    // Stops taking the body; the reply's end reports `error`.
    void refuse(UpdateError error);
    void onFinished();
    void finish(std::optional<UpdateError> error);

    QString destination_;
    QString part_;
    Progress progress_;
    Done done_;
    QPointer<QNetworkReply> reply_;
    qint64 maxBytes_;
    qint64 written_ = 0;
    int fd_ = -1;
    std::optional<UpdateError> refused_;
};
