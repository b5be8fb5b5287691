/*
 * Downloads one URL into a .part file and renames it to the destination after a 200 answer that
 * stayed within the size limit. begin() opens the file and sends the request, then the reply's
 * signals drive the checks and writes until onFinished(). A refusal is recorded and aborts the
 * reply, so it ends there too. finish() reports the outcome and schedules the object's deletion.
 */
#include "Updates/ArchiveFetch.h"

#include "WebService/UrlRedaction.h"

#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

// The fetch deletes itself when finished. If the context is destroyed earlier, the fetch goes with
// it as its child and done is not called.
void ArchiveFetch::start(QObject* context, QNetworkAccessManager* manager, const QUrl& url,
                         const QString& destination, qint64 maxBytes, Progress progress, Done done, int idleTimeoutMs)
{
    auto* fetch = new ArchiveFetch(context, destination, maxBytes, std::move(progress), std::move(done));
    fetch->begin(manager, url, idleTimeoutMs);
}

// The part file sits beside the destination, so the final rename does not have to cross file
// systems.
ArchiveFetch::ArchiveFetch(QObject* context, QString destination, qint64 maxBytes, Progress progress, Done done)
    : QObject(context),
      destination_(std::move(destination)),
      part_(destination_ + QStringLiteral(".part")),
      progress_(std::move(progress)),
      done_(std::move(done)),
      maxBytes_(maxBytes)
{
}

ArchiveFetch::~ArchiveFetch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

void ArchiveFetch::begin(QNetworkAccessManager* manager, const QUrl& url, int idleTimeoutMs)
{
    // A leftover part file is removed first, because O_EXCL below fails on an existing name.
    const QByteArray part = QFile::encodeName(part_);
    ::unlink(part.constData());
    fd_ = ::open(part.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        // Copied now, since errno may change before the queued call runs.
        const int error = errno;
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this, error] { finish(UpdateError::fileSystem(part_, error)); }, Qt::QueuedConnection);
        return;
    }

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    request.setAttribute(QNetworkRequest::CacheSaveControlAttribute, false);
    // Measures time without data, not the whole download, so a slow transfer that keeps moving is
    // not cut off.
    request.setTransferTimeout(idleTimeoutMs);
    reply_ = manager->get(request);
    reply_->setParent(this);
    // Qt holds no more than this of the body in memory while the file takes it.
    reply_->setReadBufferSize(1024 * 1024);
    connect(reply_, &QNetworkReply::metaDataChanged, this, &ArchiveFetch::onMetaData);
    connect(reply_, &QNetworkReply::readyRead, this, &ArchiveFetch::onReadyRead);
    connect(reply_, &QNetworkReply::finished, this, &ArchiveFetch::onFinished);
    connect(reply_, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
        // The total is -1 when no length was announced, and then no fraction is reported.
        if (total > 0 && progress_ && !refused_)
            progress_(static_cast<double>(qMin(received, total)) / static_cast<double>(total));
    });
}

void ArchiveFetch::refuse(UpdateError error)
{
    if (refused_)
        return;
    // Stored before abort(), which can emit finished() at once: onFinished() must already see the
    // refusal. The first one is kept.
    refused_ = std::move(error);
    if (reply_)
        reply_->abort();
}

void ArchiveFetch::onMetaData()
{
    if (!reply_ || refused_)
        return;
    // A body announced longer than the update is not taken at all.
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QVariant length = reply_->header(QNetworkRequest::ContentLengthHeader);
    // Without an announced length the limit is left to onReadyRead().
    if (status.toInt() == 200 && length.isValid() && length.toLongLong() > maxBytes_)
        refuse(UpdateError::sizeMismatch());
}

void ArchiveFetch::onReadyRead()
{
    if (!reply_ || refused_)
        return;
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (status.isValid() && status.toInt() != 200) {
        // Nothing but a 200 is written: stop taking the body at once.
        return refuse(UpdateError::httpStatus(status.toInt()));
    }
    // The size test below comes before any write: with a limit of 100 and 90 bytes written, a
    // chunk of 11 is refused whole.
    const QByteArray chunk = reply_->readAll();
    // The body stops where the announcement says it ends; one byte more and it is not ours.
    if (chunk.size() > maxBytes_ - written_)
        return refuse(UpdateError::sizeMismatch());
    const char* data = chunk.constData();
    size_t left = static_cast<size_t>(chunk.size());
    while (left > 0) {
        // write() may take fewer bytes than offered, so the loop goes on with the rest.
        const ssize_t n = ::write(fd_, data, left);
        if (n < 0 && errno == EINTR)
            continue;
        // A result of 0 sets no errno, so it is reported as a full disk.
        if (n <= 0)
            return refuse(UpdateError::fileSystem(part_, n < 0 ? errno : ENOSPC));
        data += n;
        left -= static_cast<size_t>(n);
        written_ += n;
    }
}

void ArchiveFetch::onFinished()
{
    if (!reply_)
        return;
    // These last bytes pass the same checks and can still be refused, which is why refused_ is
    // looked at again below.
    if (!refused_ && reply_->error() == QNetworkReply::NoError)
        onReadyRead(); // whatever arrived with the end
    const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError error = reply_->error();
    const QString description = UrlRedaction::redact(reply_->errorString());

    // Some file systems report a failed write only on close, so the result counts. Clearing fd_
    // keeps the destructor from closing it twice.
    const int closed = ::close(fd_);
    const int closeError = errno;
    fd_ = -1;

    // Comes first because an aborted reply carries a cancellation error that would hide the real
    // reason.
    if (refused_)
        return finish(refused_);
    if (closed != 0)
        return finish(UpdateError::fileSystem(part_, closeError));
    // Qt turns a status such as 404 into a network error as well; testing the status first keeps
    // the code.
    if (status.isValid() && status.toInt() != 200)
        return finish(UpdateError::httpStatus(status.toInt()));
    if (error != QNetworkReply::NoError)
        return finish(UpdateError::transfer(description));
    // An answer without a status did not come over HTTP, as with a file URL.
    if (!status.isValid())
        return finish(UpdateError::httpStatus(0));

    const QByteArray from = QFile::encodeName(part_);
    const QByteArray to = QFile::encodeName(destination_);
    ::unlink(to.constData());
    if (::rename(from.constData(), to.constData()) != 0)
        return finish(UpdateError::fileSystem(destination_, errno));
    finish(std::nullopt);
}

void ArchiveFetch::finish(std::optional<UpdateError> error)
{
    if (error)
        ::unlink(QFile::encodeName(part_).constData());
    // Moved out so that the callback cannot run a second time.
    Done done = std::move(done_);
    // Deferred, as callers further up the stack, such as refuse() and onReadyRead(), may still be
    // running in this object.
    deleteLater();
    if (done)
        done(std::move(error));
}
