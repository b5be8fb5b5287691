#pragma once

#include <QByteArray>

class QImage;

// A lossless PNG encoder for opaque screenshots (RGB32 images), written for speed: one cheap
// filter pass and deflate split into bands compressed in parallel, joined into one zlib stream;
// the fast levels (up to 3) deflate with ISA-L.
// Qt's writer (libpng with its adaptive filter search, one thread) takes about five times as long
// on a 2560 x 1440 screenshot, which alone would break the capture's time budget.
namespace PngEncoder {

// Empty when the image is not RGB32 or has no pixels; level is zlib's 1..9. The image's colour
// space goes with it (an sRGB or ICC profile chunk).
QByteArray encodeOpaque(const QImage& image, int level);

} // namespace PngEncoder
