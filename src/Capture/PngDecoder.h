#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

// A fast PNG decoder for the screenshots the clipboard offers: 8-bit RGB or RGBA, not
// interlaced, no transparency key. The whole zlib stream is inflated at once (libdeflate,
// several times zlib's speed) and the rows are unfiltered by several threads in a wave, which
// together take a fraction of Qt's decode of a 5K screenshot. The image is the one Qt's reader gives, byte
// for byte and with the same colour space, resolution and texts (the chunks that carry them
// are read by Qt from a one-pixel copy of the file). Any other PNG, and any file it does not
// take whole (a bad checksum, a short stream), gives nothing and is left to Qt.
namespace PngDecoder {

// limitBytes: the largest image (4 bytes a pixel) that may be allocated.
std::optional<QImage> decode(const QByteArray& bytes, qint64 limitBytes);

// decode() keeps its buffer of inflated rows on the thread that called it, for the next
// screenshot of a burst; this frees the calling thread's buffer.
void releaseBuffer();
// The bytes of those buffers over every thread.
qint64 keptBytes();

} // namespace PngDecoder
