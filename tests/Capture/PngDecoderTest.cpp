// The fast PNG decoder gives exactly Qt's image (pixels, format, colour space, resolution,
// texts) for the PNGs it takes, and leaves every other PNG to Qt. The files come from Qt's
// writer and from ImageMagick, with each row filter forced in turn.
#include "Capture/ImageStore.h"
#include "Capture/PngDecoder.h"
#include "fixtures/SshdServer.h"
#include "fixtures/TestImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QtEndian>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

constexpr qint64 limit = 512ll * 1024 * 1024;

QImage qtDecode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    return reader.read();
}

QByteArray qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ImageMagick's rewrite of a PNG with extra options.
QByteArray magick(const QByteArray& png, const QStringList& options)
{
    QTemporaryDir dir;
    QFile in(dir.filePath("in.png"));
    in.open(QIODevice::WriteOnly);
    in.write(png);
    in.close();
    const SshdServer::Result r =
        SshdServer::run("convert", QStringList{dir.filePath("in.png")} + options + QStringList{dir.filePath("out.png")});
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return readFile(dir.filePath("out.png"));
}

// The PNG with one more chunk right after its header.
QByteArray withChunkAfterHeader(const QByteArray& png, const char* type, const QByteArray& data)
{
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4))),
                          crc.data());
    return png.left(33) + chunk + crc + png.mid(33);
}

QImage screenshotWithAlpha()
{
    QImage image = TestImages::uiLike({300, 180}).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 60; ++x)
            image.setPixel(x, y, qRgba(x * 4, y * 6, 90, (x + y) * 2));
    return image;
}

} // namespace

TEST(PngDecoder, TheFilesItTakesComeOutExactlyAsQtReadsThem)
{
    const QImage opaque = TestImages::uiLike({333, 201});
    QImage tagged = opaque;
    tagged.setColorSpace(QColorSpace::AdobeRgb);
    tagged.setDotsPerMeterX(5669);
    tagged.setDotsPerMeterY(3780);
    tagged.setText("Software", "测试 1.0");
    const QByteArray base = qtPng(opaque);
    const struct {
        const char* kind;
        QByteArray png;
    } cases[] = {
        {"Qt, opaque", base},
        {"Qt, with alpha", qtPng(screenshotWithAlpha())},
        {"Qt, ICC profile, resolution, text", qtPng(tagged)},
        {"ImageMagick, gAMA and cHRM", magick(base, {"-define", "png:color-type=2"})},
        {"ImageMagick, sRGB", magick(base, {"-define", "png:color-type=2", "-intent", "perceptual"})},
        {"ImageMagick, RGBA", magick(qtPng(screenshotWithAlpha()), {"-define", "png:color-type=6"})},
        {"filter none", magick(base, {"-define", "png:color-type=2", "-quality", "90"})},
        {"filter sub", magick(base, {"-define", "png:color-type=2", "-quality", "91"})},
        {"filter up", magick(base, {"-define", "png:color-type=2", "-quality", "92"})},
        {"filter average", magick(base, {"-define", "png:color-type=2", "-quality", "93"})},
        {"filter Paeth", magick(base, {"-define", "png:color-type=2", "-quality", "94"})},
        {"filter Paeth, RGBA", magick(qtPng(screenshotWithAlpha()), {"-define", "png:color-type=6", "-quality", "94"})},
        {"many small IDAT chunks", magick(base, {"-define", "png:color-type=2", "-define", "png:chunk-size=97"})},
        {"noise", qtPng(TestImages::noise({257, 131}, 5))},
        {"one pixel", qtPng(TestImages::solid({1, 1}, Qt::red))},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_FALSE(c.png.isEmpty());
        const QImage reference = qtDecode(c.png);
        ASSERT_FALSE(reference.isNull());
        const std::optional<QImage> fast = PngDecoder::decode(c.png, limit);
        ASSERT_TRUE(fast);
        EXPECT_EQ(fast->format(), reference.format());
        EXPECT_EQ(fast->colorSpace(), reference.colorSpace());
        EXPECT_EQ(fast->dotsPerMeterX(), reference.dotsPerMeterX());
        EXPECT_EQ(fast->textKeys(), reference.textKeys());
        EXPECT_TRUE(*fast == reference);
        EXPECT_TRUE(ImageStore::decode(c.png, "png") == reference);
    }
}

TEST(PngDecoder, EveryOtherPngIsLeftToQt)
{
    const QImage opaque = TestImages::uiLike({120, 80});
    const QByteArray base = qtPng(opaque);
    QByteArray corrupt = base;
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x40);
    QByteArray otherSignature = base;
    otherSignature[1] = 'Q';
    const struct {
        const char* kind;
        QByteArray png;
    } cases[] = {
        {"interlaced", magick(base, {"-interlace", "PNG"})},
        {"16 bits", qtPng(opaque.convertToFormat(QImage::Format_RGBX64))},
        {"palette", qtPng(opaque.convertToFormat(QImage::Format_Indexed8))},
        {"grey", qtPng(opaque.convertToFormat(QImage::Format_Grayscale8))},
        {"transparency key", withChunkAfterHeader(base, "tRNS", QByteArray("\0\xff\0\xff\0\xff", 6))},
        {"an unknown critical chunk", withChunkAfterHeader(base, "ABCD", "x")},
        {"a byte changed", corrupt},
        {"cut short", base.left(base.size() - 20)},
        {"no end chunk", base.left(base.size() - 12)},
        {"not a PNG", otherSignature},
        {"empty", QByteArray()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_FALSE(PngDecoder::decode(c.png, limit).has_value());
        EXPECT_TRUE(ImageStore::decode(c.png, "png") == qtDecode(c.png));
    }
    // Over the size limit: refused before anything is allocated.
    EXPECT_FALSE(PngDecoder::decode(base, 120 * 80 * 4 - 1).has_value());
    EXPECT_TRUE(PngDecoder::decode(base, 120 * 80 * 4).has_value());
}
