/*
 * Decodes images and turns them into attachments. make() encodes the JPEG first and gives up when
 * that is empty, so an id and a preview exist only for an image that can be sent.
 */
#include "Feedback/AttachmentImage.h"

#include "Capture/ImageDecoder.h"

#include <QBuffer>
#include <QColorSpace>
#include <QImageWriter>
#include <QPainter>

#include <algorithm>

namespace AttachmentImage {
namespace {

const ImageDecoder::Options turned{.autoTransform = true, .fitInto = {}};

} // namespace

QImage decodeFile(const QString& path)
{
    return ImageDecoder::decodeFile(path, turned);
}

QImage decodeBytes(const QByteArray& bytes)
{
    return ImageDecoder::decodeBytes(bytes, std::nullopt, turned);
}

QSize jpegSize(QSize size, int maxSide)
{
    // A default QSize is invalid, which is what jpeg() tests for.
    if (size.width() < 1 || size.height() < 1 || maxSide < 1)
        return {};
    // 64 bits keep length times maxSide from overflowing. With a limit of 2560, 4000 x 3000
    // becomes 2560 x 1920, and 5000 x 1 becomes 2560 x 1.
    const qint64 longer = std::max(size.width(), size.height());
    if (longer <= maxSide)
        return size;
    // Whole-number arithmetic truncates exactly; a very thin image keeps one pixel rather than
    // vanishing.
    const auto side = [&](int length) { return static_cast<int>(std::max<qint64>(1, length * qint64(maxSide) / longer)); };
    return {side(size.width()), side(size.height())};
}

QByteArray jpeg(const QImage& image, int maxSide)
{
    const QSize target = jpegSize(image.size(), maxSide);
    if (image.isNull() || !target.isValid())
        return {};
    QImage source = image;
    // An image without a colour space keeps its values and is labelled sRGB at the end.
    if (source.colorSpace().isValid() && source.colorSpace() != QColorSpace(QColorSpace::SRgb))
        source.convertToColorSpace(QColorSpace::SRgb);
    if (source.size() != target)
        source = source.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                     .scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QImage canvas(target, QImage::Format_RGB32);
    if (canvas.isNull())
        return {};
    // JPEG has no alpha channel, so transparency must be blended onto something first.
    canvas.fill(Qt::white);
    {
        // The block ends the painter before the canvas is changed and written.
        QPainter painter(&canvas);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        painter.drawImage(QRect(QPoint(0, 0), target), source);
    }
    canvas.setColorSpace(QColorSpace(QColorSpace::SRgb));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setQuality(jpegQuality);
    if (!writer.write(canvas))
        return {};
    return bytes;
}

QImage preview(const QImage& image)
{
    if (image.isNull())
        return {};
    // One side already within the limit is enough: covering previewSize would then mean enlarging.
    if (image.width() <= previewSize.width() || image.height() <= previewSize.height())
        return image;
    // Expanding fills both sides, so one may exceed previewSize: 1920 x 960 becomes 192 x 96.
    return image.scaled(previewSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
}

std::optional<Attachment> make(const QImage& image)
{
    QByteArray bytes = jpeg(image, maxSide);
    if (bytes.isEmpty())
        return std::nullopt;
    return Attachment{QUuid::createUuid(), preview(image), std::move(bytes)};
}

} // namespace AttachmentImage
