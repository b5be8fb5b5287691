#pragma once

#include "Service/Attachment.h"

#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>

#include <optional>

// Turning an image into an attachment: decoding, the JPEG re-encoding that the upload sends and
// the tile's picture. Pure functions of their input, safe on any thread.
namespace AttachmentImage {

// The longer side of an attachment's JPEG, in pixels; images are never enlarged.
inline constexpr int maxSide = 2560;
// JPEG quality, 0 to 100.
inline constexpr int jpegQuality = 82;
// The largest image the decoder may allocate, in MiB (the same bound as for clipboard shots).
inline constexpr int decodeLimitMiB = 512;
// The tile's picture is at most this large (twice the 64 x 48 tile, for high-density screens).
inline constexpr QSize previewSize{128, 96};

// The file or the bytes decoded as an image of any format Qt reads (the first image of an
// animation), turned as its orientation tag says. A null image when it is not an image, or
// when its declared size exceeds the decode limit (checked before reading the pixels).
QImage decodeFile(const QString& path);
QImage decodeBytes(const QByteArray& bytes);

// The JPEG size of a w x h image: scaled so that the longer side is at most `maxSide`, each
// side truncated but at least 1 pixel. Invalid for an empty size.
QSize jpegSize(QSize size, int maxSide);

// The image re-encoded as JPEG at jpegSize(), on white (transparent areas become white), in
// sRGB, at jpegQuality. Empty when the image is null or cannot be encoded.
QByteArray jpeg(const QImage& image, int maxSide = AttachmentImage::maxSide);

// The tile's picture: scaled down to cover previewSize, never enlarged.
QImage preview(const QImage& image);

// A new attachment of the image, or nothing when it yields no JPEG.
std::optional<Attachment> make(const QImage& image);

} // namespace AttachmentImage
