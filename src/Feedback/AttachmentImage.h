#pragma once

#include "Feedback/Attachment.h"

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
// The tile's picture is at most this large (twice the 64 x 48 tile, for high-density screens).
inline constexpr QSize previewSize{128, 96};

// The file or the bytes decoded by their content as PNG, JPEG, TIFF, GIF (its first image), BMP
// or WebP, turned as its orientation tag says (ImageDecoder's checks). A null image for any
// other content, or when the size in its header exceeds the decode limit.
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
