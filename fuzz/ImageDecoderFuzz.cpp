// Image bytes from outside as every path but the clipboard's decodes them: attachments (files
// and pastes), thumbnails, the toast and the paste's picture.
#include "FuzzCheck.h"

#include "Capture/ImageDecoder.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Image plugins are found through the application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

// The first byte: its low three bits the declared format (0 none, else one of the six), bit 3
// a size to fit into, bit 4 the orientation tag applied.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    using ImageDecoder::Format;
    if (size == 0)
        return 0;
    static const std::optional<Format> formats[] = {std::nullopt, Format::png, Format::jpeg, Format::tiff,
                                                    Format::gif,  Format::bmp, Format::webp, std::nullopt};
    const std::optional<Format> declared = formats[bytes[0] & 7];
    ImageDecoder::Options options;
    if (bytes[0] & 8)
        options.fitInto = QSize(64, 48);
    options.autoTransform = (bytes[0] & 16) != 0;
    const QByteArray data(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
    const QImage image = ImageDecoder::decodeBytes(data, declared, options);
    if (image.isNull())
        return 0;
    FUZZ_CHECK(image.width() > 0 && image.height() > 0);
    // Undeclared, only the content's own format is read.
    if (!declared)
        FUZZ_CHECK(ImageDecoder::sniff(data).has_value(), data.left(16).toHex());
    FUZZ_CHECK(image.sizeInBytes() <= ImageDecoder::limitBytes);
    if (options.fitInto.isValid())
        FUZZ_CHECK(image.width() <= 64 && image.height() <= 48, QString::number(image.width()) + "x" + QString::number(image.height()));
    return 0;
}
