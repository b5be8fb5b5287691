#pragma once

#include "Capture/StoredImage.h"

#include <QByteArray>
#include <QDateTime>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Turns a clipboard image into the bytes of a shot: scaled to the long-side limit, PNG or,
// when that is too large, JPEG once; plus MD5, file writing and the day folders' names.
namespace ImageStore {

// Lossless zlib level for shot PNGs, chosen by measurement (bench/capture.cpp, BM_PngLevel) on
// a 2560 x 1440 UI screenshot: the levels up to 3 deflate with ISA-L (PngEncoder), within 3 % of
// zlib's level 3 in size at an eighth of its CPU; zlib's level 6 is some 5 % smaller for ten
// times the CPU, level 9 far more.
constexpr int pngCompressionLevel = 3;
// Decodes image bytes of the declared format only, "png" or "tiff" as the clipboard declares
// them, or, with no format, a shot file (PNG or JPEG), through ImageDecoder's checks. A null
// image when the bytes are not such an image or their declared size exceeds its limit.
// maxLongSide > 0: a larger image comes out as resized() makes it, in the working format;
// a screenshot's PNG is scaled as its rows are decoded, never held at full size.
QImage decode(const QByteArray& bytes, const QByteArray& format = {}, int maxLongSide = 0);

// Scales to maxLongSide (when > 0 and exceeded), fingerprints, encodes PNG and falls back to
// one JPEG at jpegQuality (0..1) when the PNG is above maxBytes. Nothing when no encoding fits.
std::optional<StoredImage> encode(QImage image, int maxLongSide, qint64 maxBytes, double jpegQuality);

// The size a w x h image gets with the given long side: each side rounded half away from
// zero, at least 1. Invalid when either side is below 1.
QSize scaledSize(QSize size, int longSide);

// Smoothly scaled so that the longer side is longSide, in the working format: down by the mean
// of the area each pixel covers (AreaScaler); a null image when that fails.
QImage resized(const QImage& image, int longSide);

// The image in the 32-bit layout that scales and encodes fastest: RGB32 when every pixel is
// opaque, premultiplied ARGB otherwise. Taken by value: a sole owner is converted in place.
QImage working(QImage image);

// Encodes as "png" (at pngCompressionLevel) or "jpg" (quality 0..1). Empty on failure.
QByteArray encodeAs(const QImage& image, const char* format, std::optional<double> quality = std::nullopt);
// PNG at an explicit zlib level 0..9: opaque images through PngEncoder, others (and level 0)
// through Qt's writer.
QByteArray encodePng(const QImage& image, int level);
// Always Qt's writer (libpng), for comparison.
QByteArray encodePngWithQt(const QImage& image, int level);

QString md5(const QByteArray& data);

// Creates the parent folder (0700) and writes the file atomically with mode 0600.
// Returns the error's description on failure.
std::optional<QString> write(const QByteArray& data, const QString& path);

// Pixel size from the file's header, without decoding; nothing for a missing or non-image file.
std::optional<QSize> pixelSize(const QString& path);

// The day folder of a moment under "shots": "yyyy-MM-dd" in local time.
QString dayDirName(const QDateTime& at);
QString dayDirName(const QDate& day);

} // namespace ImageStore
