/*
 * Downloads one URL into a ".part" file beside the destination and reports the outcome through a
 * callback: nothing on success, an error otherwise. The object belongs to the given context;
 * begin() opens the part file and sends the request, chunks are written as they arrive, and
 * onFinished() picks the outcome. A refused status or a failed write is stored in a member before
 * abort(), so that onFinished() can tell the real cause from the cancellation. The final name is
 * given only after a 200 whose transfer and writes succeeded.
 */
#include "Service/ArchiveFetch.h"

#include "Service/UrlRedaction.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

QString errnoText(const QString& path, int error)
{
    return path + QStringLiteral("：") + QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

void ArchiveFetch::start(QObject* context, QNetworkAccessManager* manager, const QUrl& url,
                         const QString& destination, Progress progress, Done done, int idleTimeoutMs)
{
    // Nobody keeps this pointer: the object deletes itself in finish(), or goes with its context,
    // and then the callback is not called.
    auto* fetch = new ArchiveFetch(context, destination, std::move(progress), std::move(done));
    fetch->begin(manager, url, idleTimeoutMs);
}

ArchiveFetch::ArchiveFetch(QObject* context, QString destination, Progress progress, Done done)
    : QObject(context),
      destination_(std::move(destination)),
      part_(destination_ + QStringLiteral(".part")),
      progress_(std::move(progress)),
      done_(std::move(done))
{
}

ArchiveFetch::~ArchiveFetch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ArchiveFetch::begin(QNetworkAccessManager* manager, const QUrl& url, int idleTimeoutMs)
{
    const QByteArray part = QFile::encodeName(part_);
    ::unlink(part.constData());
    // O_EXCL refuses a name that exists, so a part file left by an earlier try has to be unlinked
    // first.
    fd_ = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        const int error = errno;
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this, error] { finish(UpdateError::fileSystem(errnoText(part_, error))); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Limits the time without any bytes moving, not the length of the whole download.
    request.setTransferTimeout(idleTimeoutMs);
    reply_ = manager->get(request);
    reply_->setParent(this);
    connect(reply_, &QNetworkReply::readyRead, this, &ArchiveFetch::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &ArchiveFetch::onFinished);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The total is -1 when the length is unknown; no progress is reported then.
        if (total > 0 && progress_)
            progress_(static_cast<double>(received) / static_cast<double>(total));
    });
}

void ArchiveFetch::onReadyRead()
{
    if (!reply_ || fileError_ || refusedStatus_ != 0)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) {
        // Nothing but a 200 is written: stop taking the body at once.
        refusedStatus_ = status.toInt();
        reply_->abort();
        return;
    }
    const QByteArray chunk = reply_->readAll();
    const char* data = chunk.constData();
    size_t left = static_cast<size_t>(chunk.size());
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A write of 0 bytes sets no errno, so it is reported as a full disk instead of looping
        // forever.
        if (n <= 0) {
            fileError_ = errnoText(part_, n < 0 ? errno : ENOSPC);
            reply_->abort();
            return;
        }
        data += n;
        left -= static_cast<size_t>(n);
    }
}

void ArchiveFetch::onFinished()
{
    if (!reply_)
        return;
    if (!fileError_ && refusedStatus_ == 0 && reply_->error() == QNetworkReply::NoError)
        onReadyRead(); // whatever arrived with the end
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    const QString description = UrlRedaction::redact(reply_->errorString());

    // close() can report a write error held back until now; an earlier write error is kept, being
    // nearer the cause.
    if (::close(fd_) != 0 && !fileError_)
        fileError_ = errnoText(part_, errno);
    fd_ = -1;

    // Our own reasons come first: after abort() the reply itself says only that the operation was
    // cancelled.
    if (fileError_)
        return finish(UpdateError::fileSystem(*fileError_));
    if (refusedStatus_ != 0)
        return finish(UpdateError::httpStatus(refusedStatus_));
    // Tested before the transfer error because Qt also sets an error for a status such as 404, and
    // the number says more.
    if (status.isValid() && status.toInt() != 200)
        return finish(UpdateError::httpStatus(status.toInt()));
    if (error != QNetworkReply::NoError)
        return finish(UpdateError::transfer(description));
    if (!status.isValid())
        return finish(UpdateError::httpStatus(0));

    const QByteArray from = QFile::encodeName(part_);
    const QByteArray to = QFile::encodeName(destination_);
    ::unlink(to.constData());
    if (::rename(from.constData(), to.constData()) != 0)
        return finish(UpdateError::fileSystem(errnoText(destination_, errno)));
    finish(std::nullopt);
}

void ArchiveFetch::finish(std::optional<UpdateError> error)
{
    if (error)
        ::unlink(QFile::encodeName(part_).constData());
    // finish() can run inside a signal of the reply, a child of this object, so deletion waits for
    // the event loop. The callback is called last.
    Done done = std::move(done_);
    deleteLater();
    if (done)
        done(std::move(error));
}
