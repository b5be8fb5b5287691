#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

class QIODevice;

// The one checked way to decode an image that came from outside or from disk. Only PNG, JPEG,
// TIFF, GIF, BMP and WebP, each by its own reader: the content never picks another one (ICNS,
// TGA, ...). The size in the header, counted at 4 bytes a pixel at least, must fit the limit
// before anything is allocated. Safe on any thread; a failure is a null image.
namespace ImageDecoder {

enum class Format { png, jpeg, tiff, gif, bmp, webp };

// The largest image that may be allocated, in MiB: a 6K screenshot needs about 80 MiB, an 8K
// one 130; far larger images are refused rather than exhausting memory.
inline constexpr int limitMiB = 512;
inline constexpr qint64 limitBytes = qint64(limitMiB) * 1024 * 1024;

// The format that the first bytes announce, nothing for any other content.
std::optional<Format> sniff(QByteArrayView head);
// A declared format, as a name ("png", "jpg", "tif"...) or a MIME type ("image/png").
std::optional<Format> named(QByteArrayView name);

struct Options {
    // Turned as the orientation tag says.
    bool autoTransform = false;
    // When valid, a larger image comes out scaled down (smoothly, aspect kept) to fit in it.
    QSize fitInto;
};

// With the given format's reader only.
QImage decode(QIODevice& device, Format format, const Options& options = {});
// Of the declared format, else of the format the bytes announce.
QImage decodeBytes(const QByteArray& bytes, std::optional<Format> declared = std::nullopt, const Options& options = {});
// Of the format the file's content announces, whatever its name says; a file larger than the
// limit is not read.
QImage decodeFile(const QString& path, const Options& options = {});

// The pixel size from the header of a file of one of those formats, without decoding.
std::optional<QSize> fileSize(const QString& path);

} // namespace ImageDecoder
