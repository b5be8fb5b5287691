#include "Capture/ImageDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

#include <algorithm>
#include <mutex>
#include <new>

namespace ImageDecoder {
namespace {

struct Known {
    Format format;
    const char* reader;
};

constexpr Known known[] = {
    {Format::png, "png"}, {Format::jpeg, "jpeg"}, {Format::tiff, "tiff"},
    {Format::gif, "gif"}, {Format::bmp, "bmp"},   {Format::webp, "webp"},
};

QByteArray readerName(Format format)
{
    for (const Known& k : known)
        if (k.format == format)
            return k.reader;
    return {};
}

// What the readers of other paths of Qt (a plugin reading an image inside its file) allocate.
void setProcessLimit()
{
    static std::once_flag once;
    std::call_once(once, [] { QImageReader::setAllocationLimit(limitMiB); });
}

// The reader of the format only, its size taken from the header; nothing when that size is
// unknown or too large.
std::optional<QSize> headerSize(QImageReader& reader)
{
    const QSize size = reader.size();
    if (!size.isValid() || size.isEmpty())
        return std::nullopt;
    const QImage::Format pixelFormat = reader.imageFormat();
    const int bits = pixelFormat == QImage::Format_Invalid ? 32 : QImage::toPixelFormat(pixelFormat).bitsPerPixel();
    if (qint64(size.width()) * size.height() * (std::max(bits, 32) / 8) > limitBytes)
        return std::nullopt;
    return size;
}

bool exceeds(QSize size, QSize fitInto)
{
    return fitInto.isValid() && (size.width() > fitInto.width() || size.height() > fitInto.height());
}

// Within fitInto, aspect kept, each side at least one pixel.
QSize fitted(QSize size, QSize fitInto)
{
    return size.scaled(fitInto, Qt::KeepAspectRatio).expandedTo({1, 1}).boundedTo(fitInto.expandedTo({1, 1}));
}

void onlyThisReader(QImageReader& reader)
{
    reader.setAutoDetectImageFormat(false);
    reader.setDecideFormatFromContent(false);
}

} // namespace

std::optional<Format> sniff(QByteArrayView head)
{
    if (head.startsWith("\x89PNG\r\n\x1a\n"))
        return Format::png;
    if (head.startsWith("\xff\xd8\xff"))
        return Format::jpeg;
    if (head.startsWith(QByteArrayView("II*\0", 4)) || head.startsWith(QByteArrayView("MM\0*", 4)))
        return Format::tiff;
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return Format::gif;
    if (head.startsWith("BM"))
        return Format::bmp;
    if (head.size() >= 12 && head.startsWith("RIFF") && head.sliced(8, 4) == "WEBP")
        return Format::webp;
    return std::nullopt;
}

std::optional<Format> named(QByteArrayView name)
{
    QByteArray lower = name.toByteArray().toLower();
    if (lower.startsWith("image/"))
        lower = lower.mid(6);
    if (lower == "jpg")
        return Format::jpeg;
    if (lower == "tif")
        return Format::tiff;
    for (const Known& k : known)
        if (lower == k.reader)
            return k.format;
    return std::nullopt;
}

QImage decode(QIODevice& device, Format format, const Options& options)
{
    setProcessLimit();
    try {
        QImageReader reader(&device, readerName(format));
        onlyThisReader(reader);
        reader.setAutoTransform(options.autoTransform);
        const std::optional<QSize> size = headerSize(reader);
        if (!size)
            return {};
        if (exceeds(*size, options.fitInto))
            reader.setScaledSize(fitted(*size, options.fitInto));
        QImage image;
        if (!reader.read(&image))
            return {};
        // Not every reader scales (GIF's does not), and a turn by the orientation tag comes
        // after the reader's scaling: the fit is made sure of here.
        if (exceeds(image.size(), options.fitInto))
            image = image.scaled(fitted(image.size(), options.fitInto), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        return image;
    } catch (const std::bad_alloc&) {
        // A reader that asked for more than there is: no image, and the caller goes on.
        return {};
    }
}

QImage decodeBytes(const QByteArray& bytes, std::optional<Format> declared, const Options& options)
{
    const std::optional<Format> format = declared ? declared : sniff(bytes);
    if (!format)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    if (!buffer.open(QIODevice::ReadOnly))
        return {};
    return decode(buffer, *format, options);
}

QImage decodeFile(const QString& path, const Options& options)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > limitBytes)
        return {};
    const std::optional<Format> format = sniff(file.peek(16));
    if (!format)
        return {};
    return decode(file, *format, options);
}

std::optional<QSize> fileSize(const QString& path)
{
    setProcessLimit();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const std::optional<Format> format = sniff(file.peek(16));
    if (!format)
        return std::nullopt;
    QImageReader reader(&file, readerName(*format));
    onlyThisReader(reader);
    const QSize size = reader.size();
    if (!size.isValid())
        return std::nullopt;
    return size;
}

} // namespace ImageDecoder
