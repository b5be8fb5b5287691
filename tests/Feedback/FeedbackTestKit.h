#pragma once

// Shared pieces of the feedback tests: image files on disk, waiting for the attachment queue,
// and reading back what an attachment holds.
#include "Feedback/AttachmentQueue.h"
#include "Feedback/FeedbackModel.h"
#include "fixtures/ServiceTestKit.h"
#include "fixtures/TestEnv.h"
#include "fixtures/TestImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace FeedbackTestKit {

inline bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Runs the event loop until the queue has handled every source.
inline bool drain(AttachmentQueue& queue, int timeoutMs = TestEnv::neverMs)
{
    return TestEnv::runEventsUntil([&] { return !queue.busy(); }, timeoutMs);
}

// The pixel size of encoded image bytes, and their format.
inline QSize sizeOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).size();
}

inline QByteArray formatOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return QImageReader(&buffer).format();
}

inline QImage decoded(const QByteArray& bytes)
{
    QImage image;
    image.loadFromData(bytes);
    return image;
}

// The sizes of the model's attachments' JPEGs, in order.
inline QList<QSize> jpegSizes(const FeedbackModel& model)
{
    QList<QSize> sizes;
    for (const Attachment& attachment : model.images())
        sizes.append(sizeOf(attachment.jpeg));
    return sizes;
}

// An attachment with the given bytes as its JPEG, for tests of what is sent.
inline Attachment fakeAttachment(const QByteArray& jpeg)
{
    return Attachment{QUuid::createUuid(), QImage(4, 3, QImage::Format_RGB32), jpeg};
}

} // namespace FeedbackTestKit
