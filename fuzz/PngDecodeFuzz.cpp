// Clipboard PNG bytes, from any program. The fast decoder either leaves a file to Qt or gives
// exactly the image Qt's reader gives; fitted to a long side, exactly that image scaled as the
// capture scales it.
#include "Capture/ImageStore.h"
#include "Capture/PngDecoder.h"

#include <QBuffer>
#include <QImageReader>

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    const std::optional<QImage> fast = PngDecoder::decode(bytes, 64ll * 1024 * 1024);
    if (!fast)
        return 0;
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage reference = reader.read();
    if (reference.isNull() || !(*fast == reference))
        std::abort();
    const int longSide = 16 + int(size % 48);
    const std::optional<QImage> fitted = PngDecoder::decode(bytes, 64ll * 1024 * 1024, longSide);
    if (!fitted)
        std::abort();
    const QImage expected =
        std::max(fast->width(), fast->height()) > longSide ? ImageStore::resized(*fast, longSide) : *fast;
    if (!(*fitted == expected))
        std::abort();
    return 0;
}
