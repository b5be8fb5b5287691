/*
 * Encoding runs as one chain: the image is brought to a 32-bit layout, shrunk if too long,
 * measured for its fingerprint and row signature, then packed as PNG or JPEG and hashed. Decoding
 * goes the other way, with a fast PNG path before the general one, and shares the same scaling
 * rules. The functions here keep no state between calls. Encoding touches no file: the caller
 * passes the resulting bytes to write.
 */
#include "Capture/ImageStore.h"

#include "Capture/AreaScaler.h"
#include "Capture/Fingerprint.h"
#include "Capture/ImageDecoder.h"
#include "Capture/PngDecoder.h"
#include "Capture/PngEncoder.h"
#include "Capture/RowSignature.h"
#include "Storage/AtomicFile.h"
#include "Storage/Paths.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QImageWriter>

#include <cmath>

namespace ImageStore {
namespace {

// Needs 32-bit pixels with alpha in the top byte. ANDing a row keeps that byte at 0xff only if
// each pixel has it: a single alpha of 0xfe clears a bit. The test comes once a row, so a
// transparent image is left early.
bool allOpaque(const QImage& image)
{
    const int w = image.width();
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        QRgb acc = 0xff000000u;
        for (int x = 0; x < w; ++x)
            acc &= row[x];
        if ((acc & 0xff000000u) != 0xff000000u)
            return false;
    }
    return true;
}

QByteArray writeWith(const QImage& image, const char* format, int quality)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(quality);
    if (!writer.write(image))
        return {};
    return bytes;
}

} // namespace

QImage decode(const QByteArray& bytes, const QByteArray& format, int maxLongSide)
{
    using ImageDecoder::Format;
    const std::optional<Format> chosen = format.isEmpty() ? ImageDecoder::sniff(bytes) : ImageDecoder::named(format);
    // A declared format must be spelled exactly so, though named() also knows "image/png". When
    // this is true chosen holds a value, which the dereference below relies on.
    const bool allowed = format.isEmpty() ? chosen == Format::png || chosen == Format::jpeg
                                          : format == "png" || format == "tiff";
    if (!allowed)
        return {};
    // Screenshots as most tools write them decode here several times faster; the result is
    // the one Qt's reader would give.
    if (*chosen == Format::png)
        if (std::optional<QImage> fast = PngDecoder::decode(bytes, ImageDecoder::limitBytes, maxLongSide))
            return std::move(*fast);
    // Reached by JPEG and TIFF, and by a PNG the fast decoder returned nothing for. A null image
    // measures 0 x 0 and skips the scaling.
    QImage image = ImageDecoder::decodeBytes(bytes, chosen);
    if (maxLongSide > 0 && std::max(image.width(), image.height()) > maxLongSide) {
        QImage scaled = resized(image, maxLongSide);
        if (!scaled.isNull())
            return scaled;
    }
    return image;
}

// 2560 x 1440 at long side 1000 has scale 0.390625, so 1440 gives 562.5 and the result is 1000 x
// 563. Nothing stops enlarging: callers compare with the limit first.
QSize scaledSize(QSize size, int longSide)
{
    const int w = size.width();
    const int h = size.height();
    if (w < 1 || h < 1)
        return {};
    const double scale = static_cast<double>(longSide) / static_cast<double>(std::max(w, h));
    const auto side = [scale](int v) {
        return static_cast<int>(std::max(1L, std::lround(static_cast<double>(v) * scale)));
    };
    return {side(w), side(h)};
}

QImage working(QImage image)
{
    switch (image.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
        return image;
    case QImage::Format_ARGB32:
        // Screenshots arrive as RGBA PNGs that are almost always fully opaque; as RGB32 they
        // scale without unpremultiplying and encode as three channels.
        if (allOpaque(image)) {
            // Only the format label changes, no pixel is rewritten; that is right because each
            // alpha is already 255.
            image.reinterpretAsFormat(QImage::Format_RGB32);
            return image;
        }
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
        return image;
    default:
        image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
        return image;
    }
}

QImage resized(const QImage& image, int longSide)
{
    const QSize target = scaledSize(image.size(), longSide);
    if (!target.isValid())
        return {};
    QImage work = working(image);
    if (AreaScaler::suits(work.size(), target))
        return AreaScaler::scaled(work, target);
    // The target already has the aspect worked in, so ignoring it here gives exactly the rounded
    // size.
    return work.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QByteArray encodePng(const QImage& image, int level)
{
    // The format decides, not the pixels: an opaque ARGB32 image goes to Qt unless working() has
    // relabelled it first.
    if (image.format() == QImage::Format_RGB32 && level > 0)
        return PngEncoder::encodeOpaque(image, level);
    return encodePngWithQt(image, level);
}

// Adding 8 rounds the division up, so that Qt's truncating one gives the level back: level 3
// becomes quality 69, and 31 * 9 / 91 is 3 again.
QByteArray encodePngWithQt(const QImage& image, int level)
{
    // Qt maps a PNG "quality" q to zlib level (100 - q) * 9 / 91; 90 and above store raw.
    const int quality = 100 - (91 * level + 8) / 9;
    return writeWith(image, "png", std::clamp(quality, 0, 100));
}

QByteArray encodeAs(const QImage& image, const char* format, std::optional<double> quality)
{
    if (qstrcmp(format, "png") == 0)
        return encodePng(image, pngCompressionLevel);
    // 0.85 becomes 85; -1 leaves the quality to the writer's default.
    return writeWith(image, format, quality ? static_cast<int>(std::lround(*quality * 100.0)) : -1);
}

std::optional<StoredImage> encode(QImage image, int maxLongSide, qint64 maxBytes, double jpegQuality)
{
    if (image.isNull())
        return std::nullopt;
    // Converted once here; the call to working() inside resized() then returns at once.
    QImage work = working(std::move(image));
    if (maxLongSide > 0 && std::max(work.width(), work.height()) > maxLongSide) {
        QImage scaled = resized(work, maxLongSide);
        if (!scaled.isNull())
            work = std::move(scaled);
    }
    StoredImage stored;
    // Both signatures come from the scaled pixels before encoding, so a fallback to JPEG does not
    // alter them.
    stored.fingerprint = Fingerprint::compute(work);
    stored.rows = RowSignature::of(work);
    QByteArray data = encodeAs(work, "png");
    if (data.isEmpty())
        return std::nullopt;
    stored.ext = QStringLiteral("png");
    // A PNG of exactly maxBytes is kept.
    if (data.size() > maxBytes) {
        data = encodeAs(work, "jpg", jpegQuality);
        if (data.isEmpty() || data.size() > maxBytes)
            return std::nullopt;
        stored.ext = QStringLiteral("jpg");
    }
    stored.data = std::move(data);
    stored.width = work.width();
    stored.height = work.height();
    // Hashes stored.data, since data has been moved from by now.
    stored.hash = md5(stored.data);
    return stored;
}

QString md5(const QByteArray& data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Md5).toHex());
}

std::optional<QString> write(const QByteArray& data, const QString& path)
{
    Paths::ensure(QFileInfo(path).absolutePath());
    return AtomicFile::write(path, data, 0600);
}

std::optional<QSize> pixelSize(const QString& path)
{
    return ImageDecoder::fileSize(path);
}

QString dayDirName(const QDateTime& at)
{
    // Late evening in UTC can already be the next day locally, so the conversion must come before
    // the date is taken.
    return dayDirName(at.toLocalTime().date());
}

QString dayDirName(const QDate& day)
{
    // Zero-padded fields, year first, make the names sort by day.
    return day.toString(QStringLiteral("yyyy-MM-dd"));
}

} // namespace ImageStore
