#include "Feedback/AttachmentQueue.h"

#include "Capture/ShotFiles.h"
#include "Feedback/AttachmentImage.h"
#include "Feedback/FeedbackModel.h"

#include <QFuture>
#include <QMimeData>
#include <QThreadPool>
#include <QUrl>
#include <QtConcurrent>

namespace {

QStringList localFiles(const QMimeData& mime)
{
    QStringList paths;
    for (const QUrl& url : mime.urls()) {
        if (url.isLocalFile())
            paths.append(url.toLocalFile());
    }
    return paths;
}

// The bytes of the first image type the content offers, or nothing.
QByteArray imageBytes(const QMimeData& mime)
{
    const QStringList formats = mime.formats();
    // PNG first: a lossless copy, and what screenshot tools put there.
    for (const QString& format : formats) {
        if (format == QLatin1String("image/png")) {
            QByteArray bytes = mime.data(format);
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    for (const QString& format : formats) {
        if (format.startsWith(QLatin1String("image/"))) {
            QByteArray bytes = mime.data(format);
            if (!bytes.isEmpty())
                return bytes;
        }
    }
    return {};
}

} // namespace

AttachmentQueue::AttachmentQueue(FeedbackModel& model, QString shotsFolder, QObject* parent)
    : QObject(parent), model_(model), shotsFolder_(std::move(shotsFolder))
{
}

void AttachmentQueue::addFiles(const QStringList& paths)
{
    for (const QString& path : paths)
        enqueue(path);
}

void AttachmentQueue::addImage(const QImage& image)
{
    enqueue(image);
}

void AttachmentQueue::addBytes(const QByteArray& bytes)
{
    enqueue(bytes);
}

bool AttachmentQueue::accepts(const QMimeData& mime)
{
    return mime.hasImage() || !localFiles(mime).isEmpty();
}

bool AttachmentQueue::addMime(const QMimeData& mime)
{
    if (QByteArray bytes = imageBytes(mime); !bytes.isEmpty()) {
        addBytes(bytes);
        return true;
    }
    if (mime.hasImage()) {
        addImage(qvariant_cast<QImage>(mime.imageData()));
        return true;
    }
    const QStringList files = localFiles(mime);
    addFiles(files);
    return !files.isEmpty();
}

void AttachmentQueue::addShot(const Shot& shot)
{
    // A path from the state file is read only inside our own shots folder.
    if (ShotFiles::isShotPath(shot.localPath, shotsFolder_))
        enqueue(shot.localPath);
}

void AttachmentQueue::enqueue(Source source)
{
    pending_.enqueue(std::move(source));
    if (!running_)
        next();
}

void AttachmentQueue::next()
{
    if (pending_.isEmpty()) {
        running_ = false;
        Q_EMIT drained();
        return;
    }
    running_ = true;
    Source source = pending_.dequeue();
    if (model_.isFull()) {
        // It would be refused when admitted; no need to decode it. Later sources are still
        // looked at, as one may have been removed meanwhile.
        QMetaObject::invokeMethod(this, &AttachmentQueue::next, Qt::QueuedConnection);
        return;
    }
    // Decoding is computing, not waiting: Qt's pool with one thread a core.
    QtConcurrent::run(QThreadPool::globalInstance(),
                      [source = std::move(source)]() -> std::optional<Attachment> {
                          // A failure of any kind ends in a result, or the queue would wait for
                          // this source forever and admit nothing after it.
                          try {
                              QImage image;
                              if (const auto* path = std::get_if<QString>(&source))
                                  image = AttachmentImage::decodeFile(*path);
                              else if (const auto* decoded = std::get_if<QImage>(&source))
                                  image = *decoded;
                              else
                                  image = AttachmentImage::decodeBytes(std::get<QByteArray>(source));
                              return AttachmentImage::make(image);
                          } catch (...) {
                              return std::nullopt;
                          }
                      })
        .then(this, [this](std::optional<Attachment> attachment) {
            model_.admit(std::move(attachment));
            next();
        });
}
