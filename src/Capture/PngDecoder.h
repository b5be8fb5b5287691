#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// A fast PNG decoder for the screenshots the clipboard offers: 8-bit RGB or RGBA, not
// interlaced, no transparency key. The rows stream from the inflate (ISA-L, several times
// zlib's speed, on a thread of its own for a large image) through a small ring into the
// unfilter and on into the image or the scaler, so neither the inflated rows nor, when the
// picture is to be scaled down, the full-size image are ever held whole. At full size the image
// is the one Qt's reader gives, byte for byte and with the same colour space, resolution and
// texts (the chunks that carry them are read by Qt from a one-pixel copy of the file). Any
// other PNG, and any file it does not take whole (a bad checksum, a short stream), gives
// nothing and is left to Qt.
namespace PngDecoder {

// limitBytes: the largest image (4 bytes a pixel, at full size) that may be decoded.
// maxLongSide > 0 and below the image's longer side: the image comes out scaled down to
// ImageStore::scaledSize (AreaScaler, as ImageStore::resized), in the working format
// (ImageStore::working: RGB32 when every pixel is opaque, premultiplied ARGB otherwise).
std::optional<QImage> decode(const QByteArray& bytes, qint64 limitBytes, int maxLongSide = 0);

} // namespace PngDecoder
