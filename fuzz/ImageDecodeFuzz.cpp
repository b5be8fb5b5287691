// Clipboard image bytes as the capture decodes them, under the decoder's allocation limit.
#include "FuzzCheck.h"

#include "Capture/ImageDecoder.h"
#include "Capture/ImageStore.h"

#include <QGuiApplication>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    // Image plugins (TIFF) are found through the application; no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static QGuiApplication app(*argc, *argv);
    return 0;
}

// The first byte picks the declared format: none, PNG or TIFF.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size)
{
    if (size == 0)
        return 0;
    static const QByteArray formats[] = {QByteArray(), QByteArrayLiteral("png"), QByteArrayLiteral("tiff")};
    const QByteArray& format = formats[bytes[0] % 3];
    const QByteArray data(reinterpret_cast<const char*>(bytes + 1), static_cast<qsizetype>(size - 1));
    const QImage image = ImageStore::decode(data, format);
    if (image.isNull())
        return 0;
    FUZZ_CHECK(image.width() > 0 && image.height() > 0);
    // A declared format is the only one decoded: the content never picks another plugin.
    if (format == "png")
        FUZZ_CHECK(data.startsWith("\x89PNG\r\n\x1a\n"), data.left(16).toHex());
    if (format == "tiff")
        FUZZ_CHECK(data.startsWith("II*") || data.startsWith("MM\0*"), data.left(16).toHex());
    FUZZ_CHECK(image.sizeInBytes() <= ImageDecoder::limitBytes);
    const QImage working = ImageStore::working(image);
    FUZZ_CHECK(working.size() == image.size());
    return 0;
}
