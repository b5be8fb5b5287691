// The fast PNG decoder gives exactly Qt's image (pixels, format, colour space, resolution,
// texts) for the PNGs it takes, and leaves every other PNG to Qt; asked to fit a long side, it
// gives exactly that image scaled as the capture scales it. The files come from Qt's writer and
// from ImageMagick, with each row filter forced in turn.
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

#include <functional>

#include <zlib.h>

#include <gtest/gtest.h>

namespace {

// 512 MiB is 536,870,912 bytes, far above the largest picture here (1600 x 1000 x 4 = 6,400,000
// bytes). A refusal under this limit therefore comes from the file itself and not from its size.
constexpr qint64 limit = 512ll * 1024 * 1024;

// The reference the fast decoder is measured against. A file Qt cannot read comes back as a null
// image, and two null images compare equal, so the broken files can go through the same comparison
// as the good ones.
QImage qtDecode(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    // With detection off, the reader uses only the PNG handler named above, so bytes that are not
    // a PNG fail instead of being tried as another format.
    reader.setAutoDetectImageFormat(false);
    reader.setAutoTransform(false);
    return reader.read();
}

// The image's own pixel format decides what kind of PNG comes out, which is how the tests get
// palette, grey and 16-bit files.
QByteArray qtPng(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter(&buffer, "png").write(image);
    return bytes;
}

// A file that cannot be opened gives an empty array, so a conversion without output is stopped by
// the isEmpty assertions where a test has them.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// ImageMagick's rewrite of a PNG with extra options.
QByteArray magick(const QByteArray& png, const QStringList& options)
{
    // The directory goes away with this object, so the result has to be read into memory before
    // the function returns.
    QTemporaryDir dir;
    QFile in(dir.filePath("in.png"));
    in.open(QIODevice::WriteOnly);
    in.write(png);
    // Closing flushes the bytes to disk; the converter is another process and would otherwise find
    // a short or empty file.
    in.close();
    const SshdServer::Result r =
        SshdServer::run("convert", QStringList{dir.filePath("in.png")} + options + QStringList{dir.filePath("out.png")});
    // An EXPECT, because the ASSERT macros return without a value and do not compile in a function
    // that returns one.
    EXPECT_EQ(r.exitCode, 0) << r.err.toStdString();
    return readFile(dir.filePath("out.png"));
}

// The PNG with one more chunk right after its header.
QByteArray withChunkAfterHeader(const QByteArray& png, const char* type, const QByteArray& data)
{
    // A chunk is a four-byte big-endian length, a four-byte type, the data and a four-byte
    // checksum. The length counts the data alone: six bytes of tRNS data store a 6 and make a
    // chunk of 18 bytes.
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(data.size()), chunk.data());
    chunk += QByteArray(type, 4) + data;
    QByteArray crc(4, '\0');
    // The checksum covers type and data but not the length, hence the step over the first four
    // bytes.
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4))),
                          crc.data());
    // The first 33 bytes are the 8-byte signature and the header chunk: 4 for its length, 4 for
    // its type, 13 of data and 4 of checksum.
    return png.left(33) + chunk + crc + png.mid(33);
}

// The PNG with the zlib stream of its image data changed by `change` (the chunks' checksums made
// right again): a file whose damage only the inflate sees.
QByteArray withImageData(const QByteArray& png, const std::function<QByteArray(QByteArray)>& change)
{
    // The zlib stream runs on across chunk borders, so the payloads are joined before the change
    // is applied. The PNG must hold at least one IDAT chunk, since the place of the first one is
    // where the new chunk goes.
    QByteArray data;
    QByteArray rest;
    qsizetype at = 8;
    qsizetype firstData = -1;
    // Length, type and checksum take 12 bytes even in an empty chunk, so with fewer left there is
    // no further chunk to read.
    while (at + 12 <= png.size()) {
        const auto length = qsizetype(qFromBigEndian<quint32>(png.constData() + at));
        const QByteArray type = png.mid(at + 4, 4);
        if (type == "IDAT") {
            if (firstData < 0)
                firstData = at;
            data += png.mid(at + 8, length);
        } else if (firstData >= 0) {
            // Only chunks after the first IDAT are collected; the ones before it are kept by the
            // left() at the end. Whatever the number of IDAT chunks was, the result has one.
            rest += png.mid(at, length + 12);
        }
        at += length + 12;
    }
    const QByteArray changed = change(data);
    QByteArray chunk(4, '\0');
    qToBigEndian<quint32>(quint32(changed.size()), chunk.data());
    chunk += "IDAT" + changed;
    QByteArray crc(4, '\0');
    qToBigEndian<quint32>(quint32(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(chunk.size() - 4))),
                          crc.data());
    return png.left(firstData) + chunk + crc + rest;
}

// The zlib stream of raw rows, each with its filter byte.
QByteArray zlibOf(const QByteArray& raw)
{
    // compressBound gives the worst-case size. compress2 then overwrites it with the number of
    // bytes really used, and the resize cuts the array to that; the spare zeros would otherwise
    // follow the stream as extra data.
    uLongf size = compressBound(uLong(raw.size()));
    QByteArray out(qsizetype(size), '\0');
    compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.constData()),
              uLong(raw.size()), 6);
    out.resize(qsizetype(size));
    return out;
}

// The top left 60 x 40 pixels get an alpha from 0 to (59 + 39) * 2 = 196. Their colours are not
// premultiplied: pixel (1, 0) has red 4 at alpha 2, a value that would not survive a decoder that
// premultiplies on the way.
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
    // The two resolutions differ, so a decoder that swapped the axes would report 3780 where 5669
    // is expected.
    tagged.setDotsPerMeterX(5669);
    tagged.setDotsPerMeterY(3780);
    tagged.setText("Software", "测试 1.0");
    const QByteArray base = qtPng(opaque);
    // Colour type 2 is RGB and 6 is RGBA; naming it keeps ImageMagick from choosing another one.
    // In its PNG quality the last digit selects the row filter, 0 to 4 for none, sub, up, average
    // and Paeth, and the first digit the compression level.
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
        // Without this, a file that Qt itself cannot read would make the comparisons below
        // meaningless.
        ASSERT_FALSE(reference.isNull());
        const std::optional<QImage> fast = PngDecoder::decode(c.png, limit);
        ASSERT_TRUE(fast);
        EXPECT_EQ(fast->format(), reference.format());
        EXPECT_EQ(fast->colorSpace(), reference.colorSpace());
        // QImage's comparison leaves out resolution and texts, so these are checked on their own
        // besides the pixels.
        EXPECT_EQ(fast->dotsPerMeterX(), reference.dotsPerMeterX());
        EXPECT_EQ(fast->textKeys(), reference.textKeys());
        EXPECT_TRUE(*fast == reference);
        // The same file through the store's entry point, which must give Qt's picture whichever
        // decoder did the work.
        EXPECT_TRUE(ImageStore::decode(c.png, "png") == reference);
    }
}

TEST(PngDecoder, EveryOtherPngIsLeftToQt)
{
    const QImage opaque = TestImages::uiLike({120, 80});
    const QByteArray base = qtPng(opaque);
    QByteArray corrupt = base;
    // Flipping one bit changes the byte whatever it held, where writing a fixed value might leave
    // the file as it was.
    corrupt[corrupt.size() / 2] = char(corrupt[corrupt.size() / 2] ^ 0x40);
    QByteArray otherSignature = base;
    otherSignature[1] = 'Q';
    // The tRNS data is three 16-bit samples of 255, with the length given because the text
    // contains zero bytes. The capital first letter of ABCD marks a chunk that a reader must not
    // skip. The end chunk is 12 bytes, so cutting 12 removes exactly that, and cutting 20 also
    // takes eight bytes of the chunk before it.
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
        // Qt may read some of these files and reject others; both are right here, as long as the
        // store returns the same picture or the same null image.
        EXPECT_TRUE(ImageStore::decode(c.png, "png") == qtDecode(c.png));
    }
    // Over the size limit: refused before anything is allocated.
    EXPECT_FALSE(PngDecoder::decode(base, 120 * 80 * 4 - 1).has_value());
    // The limit counts four bytes for each decoded pixel and is inclusive: 120 x 80 x 4 = 38,400
    // bytes pass, and 38,399 do not.
    EXPECT_TRUE(PngDecoder::decode(base, 120 * 80 * 4).has_value());
}

// The capture asks for the picture fitted to its long side: the rows are scaled as they come,
// and the result is exactly the full-size image scaled as ImageStore::resized scales it, in the
// working format. Large files take the two-thread road, small ones the one-thread road.
TEST(PngDecoder, AFittedImageIsTheFullImageScaled)
{
    const QImage opaque = TestImages::uiLike({1600, 1000});
    QImage translucent = TestImages::uiLike({1500, 900}).convertToFormat(QImage::Format_ARGB32);
    // The translucent pixels start only at row 300, after many opaque rows, so a decoder that
    // scales rows as they come cannot settle on an opaque result from the first rows. Alpha wraps
    // at 256: at x = 0, y = 300 it is 44.
    for (int y = 300; y < 420; ++y)
        for (int x = 0; x < 1500; ++x)
            translucent.setPixel(x, y, qRgba(x % 256, y % 256, 77, (x + y) % 256));
    QImage tagged = TestImages::uiLike({900, 700});
    tagged.setColorSpace(QColorSpace::DisplayP3);
    tagged.setText("Software", "测试");
    const QByteArray small = qtPng(TestImages::uiLike({333, 201}));
    // `format` is the expected format of the fitted image: RGB32 when every pixel is opaque,
    // premultiplied ARGB32 otherwise. The last two rows lie on either side of a quarter: 100 of
    // 333 is about 0.30, while 300 of 1600 is about 0.19.
    const struct {
        const char* kind;
        QByteArray png;
        int longSide;
        QImage::Format format;
    } cases[] = {
        {"opaque RGBA", qtPng(opaque), 800, QImage::Format_RGB32},
        {"RGB", magick(qtPng(opaque), {"-define", "png:color-type=2"}), 1280, QImage::Format_RGB32},
        {"RGB, Paeth", magick(qtPng(opaque), {"-define", "png:color-type=2", "-quality", "94"}), 1000,
         QImage::Format_RGB32},
        {"RGB, average", magick(qtPng(opaque), {"-define", "png:color-type=2", "-quality", "93"}), 1000,
         QImage::Format_RGB32},
        {"RGB, sub", magick(qtPng(opaque), {"-define", "png:color-type=2", "-quality", "91"}), 1000,
         QImage::Format_RGB32},
        {"RGBA, partly transparent", qtPng(translucent), 1000, QImage::Format_ARGB32_Premultiplied},
        {"RGBA, Paeth", magick(qtPng(translucent), {"-define", "png:color-type=6", "-quality", "94"}), 750,
         QImage::Format_ARGB32_Premultiplied},
        {"colour space and text", qtPng(tagged), 640, QImage::Format_RGB32},
        {"many small IDAT chunks", magick(small, {"-define", "png:color-type=2", "-define", "png:chunk-size=97"}), 200,
         QImage::Format_RGB32},
        {"small, one thread", small, 100, QImage::Format_RGB32},
        {"reduced past a quarter: whole, then scaled", qtPng(opaque), 300, QImage::Format_RGB32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_FALSE(c.png.isEmpty());
        const std::optional<QImage> full = PngDecoder::decode(c.png, limit);
        ASSERT_TRUE(full);
        const std::optional<QImage> fitted = PngDecoder::decode(c.png, limit, c.longSide);
        ASSERT_TRUE(fitted);
        // The expectation is made from the full decode by the store's own scaling, so a fitted
        // image that differs by one rounding step fails. For 1600 x 1000 and a long side of 800 it
        // is 800 x 500.
        const QImage expected = ImageStore::resized(*full, c.longSide);
        EXPECT_EQ(fitted->size(), ImageStore::scaledSize(full->size(), c.longSide));
        EXPECT_EQ(fitted->format(), c.format);
        EXPECT_EQ(fitted->colorSpace(), full->colorSpace());
        EXPECT_EQ(fitted->textKeys(), full->textKeys());
        EXPECT_TRUE(*fitted == expected);
        EXPECT_TRUE(ImageStore::decode(c.png, "png", c.longSide) == expected);
        // A long side it already fits: the full image, as Qt reads it.
        const std::optional<QImage> unscaled = PngDecoder::decode(c.png, limit, std::max(full->width(), full->height()));
        ASSERT_TRUE(unscaled);
        // The comparison includes the pixel format, so without scaling there must be no conversion
        // to the working format either.
        EXPECT_TRUE(*unscaled == *full);
    }
}

// Damage only the inflate or the unfilter sees, on both roads: nothing, never a hang, and the
// file goes to Qt.
TEST(PngDecoder, DamagedImageDataGivesNothingOnEitherRoad)
{
    // The raw rows come to 361 x 80 = 28,880 bytes for the small size and 4,801 x 1000 = 4,801,000
    // for the large one, so both the one-thread and the two-thread road are reached.
    for (const QSize size : {QSize(120, 80), QSize(1600, 1000)}) {
        const QByteArray base = magick(qtPng(TestImages::uiLike(size)), {"-define", "png:color-type=2"});
        // Three bytes a pixel and one filter byte in front: 361 for a width of 120.
        const qsizetype rowBytes = size.width() * 3 + 1;
        QByteArray raw;
        // Filter type 2 adds the row above, so the pixel bytes of row y are the sum of 0 to y
        // modulo 256; row 3 holds 6.
        for (int y = 0; y < size.height(); ++y)
            raw += QByteArray(1, '\2') + QByteArray(rowBytes - 1, char(y));
        QByteArray badFilter = raw;
        // This is the filter byte of the middle row, at offset 361 x 40 = 14,440 in the small
        // size. PNG defines types 0 to 4, and the stream around the 5 is valid, so only the
        // unfilter can notice it.
        badFilter[rowBytes * (size.height() / 2)] = 5;
        const struct {
            const char* kind;
            QByteArray png;
        } cases[] = {
            {"broken deflate data", withImageData(base, [](QByteArray d) {
                 // The damage starts a third of the way in, so the zlib header and the beginning
                 // of the stream stay intact and the failure comes after decoding has begun.
                 for (qsizetype i = d.size() / 3; i < d.size() / 3 + 64; ++i)
                     d[i] = char(0xff);
                 return d;
             })},
            {"cut short", withImageData(base, [](QByteArray d) { return d.left(d.size() / 2); })},
            {"a wrong checksum", withImageData(base, [](QByteArray d) {
                 // A zlib stream ends with the checksum of its uncompressed bytes. All rows still
                 // inflate correctly, so a decoder that stopped after the last row would miss
                 // this.
                 d[d.size() - 1] = char(d[d.size() - 1] ^ 1);
                 return d;
             })},
            {"one row too few", withImageData(base, [&](QByteArray) { return zlibOf(raw.left(raw.size() - rowBytes)); })},
            {"one row too many", withImageData(base, [&](QByteArray) { return zlibOf(raw + raw.left(rowBytes)); })},
            {"a filter type PNG lacks", withImageData(base, [&](QByteArray) { return zlibOf(badFilter); })},
        };
        // The control: the same rows, rebuilt the same way but undamaged, must decode. The
        // refusals below are then due to the damage and not to the rebuilding.
        ASSERT_TRUE(PngDecoder::decode(withImageData(base, [&](QByteArray) { return zlibOf(raw); }), limit, 100));
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.kind) + ", " + std::to_string(size.width()));
            EXPECT_FALSE(PngDecoder::decode(c.png, limit).has_value());
            // The fitted decode must refuse as well, even though it could have scaled some rows
            // before the damage showed.
            EXPECT_FALSE(PngDecoder::decode(c.png, limit, 100).has_value());
            EXPECT_TRUE(ImageStore::decode(c.png, "png") == qtDecode(c.png));
        }
    }
}
