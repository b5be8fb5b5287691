// Every image from outside or from disk is decoded by one of six readers, chosen by what is
// declared or by the first bytes, and only once the size in its header fits the limit.
#include "Capture/ImageDecoder.h"
#include "fixtures/TestImages.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

using ImageDecoder::Format;

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

const char* nameOf(Format format)
{
    static const char* const names[] = {"png", "jpeg", "tiff", "gif", "bmp", "webp"};
    return names[int(format)];
}

struct Sample {
    Format format;
    QByteArray bytes;
    QSize size;
};

QList<Sample> samples()
{
    const QImage image = TestImages::uiLike({64, 48});
    return {
        {Format::png, TestImages::png(image), {64, 48}},
        {Format::jpeg, TestImages::encoded(image, "jpeg"), {64, 48}},
        {Format::tiff, TestImages::tiff(image), {64, 48}},
        {Format::gif, TestImages::gif({1, 1}), {1, 1}},
        {Format::bmp, TestImages::encoded(image, "bmp"), {64, 48}},
        {Format::webp, TestImages::encoded(image, "webp"), {64, 48}},
    };
}

TEST(ImageDecoder, TheSixFormatsDecodeByTheirContentOrAsDeclaredAndOnlySo)
{
    QTemporaryDir dir;
    for (const Sample& s : samples()) {
        SCOPED_TRACE(nameOf(s.format));
        ASSERT_FALSE(s.bytes.isEmpty());
        EXPECT_EQ(ImageDecoder::sniff(s.bytes), s.format);
        EXPECT_EQ(ImageDecoder::decodeBytes(s.bytes).size(), s.size);
        EXPECT_EQ(ImageDecoder::decodeBytes(s.bytes, s.format).size(), s.size);
        // Declared as another of the six, only that one's reader is asked.
        const Format other = s.format == Format::png ? Format::jpeg : Format::png;
        EXPECT_TRUE(ImageDecoder::decodeBytes(s.bytes, other).isNull());
        // A file goes by its content, not by its name.
        const QString path = dir.filePath(QStringLiteral("picture-%1.txt").arg(nameOf(s.format)));
        ASSERT_TRUE(writeFile(path, s.bytes));
        EXPECT_EQ(ImageDecoder::decodeFile(path).size(), s.size);
        EXPECT_EQ(ImageDecoder::fileSize(path), s.size);
    }
}

TEST(ImageDecoder, DeclaredNamesAndTypes)
{
    const struct {
        const char* name;
        std::optional<Format> format;
    } cases[] = {
        {"png", Format::png},        {"image/png", Format::png},   {"PNG", Format::png},
        {"jpg", Format::jpeg},       {"jpeg", Format::jpeg},       {"image/jpeg", Format::jpeg},
        {"tif", Format::tiff},       {"image/tiff", Format::tiff}, {"image/gif", Format::gif},
        {"bmp", Format::bmp},        {"image/webp", Format::webp}, {"icns", std::nullopt},
        {"image/x-icns", std::nullopt}, {"tga", std::nullopt},     {"image/svg+xml", std::nullopt},
        {"", std::nullopt},          {"image/", std::nullopt},     {"text/plain", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageDecoder::named(c.name), c.format) << c.name;
}

// Qt's other readers were never meant for outside input: the ICNS one asks for 4 GiB for a
// 303-byte file. Whatever the content or the declared name, they are never reached.
TEST(ImageDecoder, NoOtherReaderIsEverReached)
{
    QTemporaryDir dir;
    const QImage image = TestImages::uiLike({64, 48});
    QList<std::pair<QByteArray, QByteArray>> others = {{"icns", TestImages::icnsWithHugeEntry()}};
    ASSERT_EQ(others.first().second.size(), 303);
    for (const QByteArray& format : QImageWriter::supportedImageFormats()) {
        if (ImageDecoder::named(format))
            continue;
        const QByteArray bytes = TestImages::encoded(image, format.constData());
        if (!bytes.isEmpty() && !QImage::fromData(bytes, format.constData()).isNull())
            others.append({format, bytes});
    }
    ASSERT_GE(others.size(), 5) << "Qt's other image plugins are installed";
    for (const auto& [name, bytes] : others) {
        SCOPED_TRACE(name.constData());
        EXPECT_FALSE(ImageDecoder::sniff(bytes));
        EXPECT_FALSE(ImageDecoder::named(name));
        EXPECT_TRUE(ImageDecoder::decodeBytes(bytes).isNull());
        const QString path = dir.filePath(QStringLiteral("picture.") + QString::fromLatin1(name));
        ASSERT_TRUE(writeFile(path, bytes));
        EXPECT_TRUE(ImageDecoder::decodeFile(path).isNull());
        EXPECT_FALSE(ImageDecoder::fileSize(path));
    }
}

QByteArray withBytesAt(QByteArray bytes, qsizetype at, const QByteArray& part)
{
    bytes.replace(at, part.size(), part);
    return bytes;
}

// The sizes in these headers need far more than the limit; each file is a few hundred bytes.
TEST(ImageDecoder, AHeadersSizeBeyondTheLimitIsRefusedBeforeAnyAllocation)
{
    const QImage tiny = TestImages::solid({2, 2}, Qt::red);
    // The frame header's height and width, after the quantisation tables.
    QByteArray jpegBig = TestImages::encoded(tiny, "jpeg");
    jpegBig = withBytesAt(jpegBig, jpegBig.indexOf("\xff\xc0") + 5, QByteArray("\xff\xd0\xff\xd0", 4));
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"GIF of 65535 x 65535", TestImages::gif({65535, 65535})},
        {"GIF of 40000 x 4000", TestImages::gif({40000, 4000})},
        {"JPEG of 65488 x 65488", jpegBig},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QBuffer probe;
        probe.setData(c.bytes);
        probe.open(QIODevice::ReadOnly);
        EXPECT_GT(QImageReader(&probe).size().width(), 10000) << "the header reads as claimed";
        // Whatever Qt's own process-wide limit is at the moment.
        for (int qtLimit : {ImageDecoder::limitMiB, 0}) {
            const int before = QImageReader::allocationLimit();
            QImageReader::setAllocationLimit(qtLimit);
            EXPECT_TRUE(ImageDecoder::decodeBytes(c.bytes).isNull());
            QImageReader::setAllocationLimit(before);
        }
    }
}

TEST(ImageDecoder, ALargerImageComesOutFittedWhenAsked)
{
    const QByteArray bytes = TestImages::png(TestImages::uiLike({1600, 1000}));
    const struct {
        QSize fit, out;
    } cases[] = {
        {{}, {1600, 1000}},
        {{560, 420}, {560, 350}},
        {{2000, 2000}, {1600, 1000}}, // never enlarged
        {{100, 1000}, {100, 62}},
    };
    for (const auto& c : cases) {
        ImageDecoder::Options options;
        options.fitInto = c.fit;
        EXPECT_EQ(ImageDecoder::decodeBytes(bytes, std::nullopt, options).size(), c.out) << c.fit.width();
    }
}

TEST(ImageDecoder, TheFitHoldsForEveryFormat)
{
    // A GIF whose logical screen is 15624 x 2 (found by fuzzing): Qt's GIF reader ignores the
    // scaled size it is given.
    const QByteArray wideGif = QByteArray::fromHex("474946383961083d0200800000000000ffffff21f90401000000002c0000000001"
                                                   "0001000002024401003b");
    const struct {
        const char* kind;
        QByteArray bytes;
        QSize fit, out;
    } cases[] = {
        {"gif, wide logical screen", wideGif, {64, 48}, {64, 1}},
        {"gif, fits already", wideGif, {16000, 10}, {15624, 2}},
        {"png", TestImages::png(TestImages::uiLike({64, 48})), {32, 32}, {32, 24}},
        {"jpeg", TestImages::encoded(TestImages::uiLike({64, 48}), "jpeg"), {32, 32}, {32, 24}},
        {"tiff", TestImages::tiff(TestImages::uiLike({64, 48})), {32, 32}, {32, 24}},
        {"gif", TestImages::gif({64, 48}), {32, 32}, {32, 24}},
        {"bmp", TestImages::encoded(TestImages::uiLike({64, 48}), "bmp"), {32, 32}, {32, 24}},
        {"webp", TestImages::encoded(TestImages::uiLike({64, 48}), "webp"), {32, 32}, {32, 24}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        ASSERT_FALSE(c.bytes.isEmpty());
        for (bool turn : {false, true}) {
            ImageDecoder::Options options;
            options.fitInto = c.fit;
            options.autoTransform = turn;
            EXPECT_EQ(ImageDecoder::decodeBytes(c.bytes, std::nullopt, options).size(), c.out) << "turned " << turn;
        }
    }
    // A picture that its orientation tag turns upright is fitted as it comes out.
    QByteArray turned;
    QBuffer buffer(&turned);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpeg");
    writer.setTransformation(QImageIOHandler::TransformationRotate90);
    ASSERT_TRUE(writer.write(TestImages::uiLike({64, 48})));
    ImageDecoder::Options options;
    options.autoTransform = true;
    ASSERT_EQ(ImageDecoder::decodeBytes(turned, std::nullopt, options).size(), QSize(48, 64));
    options.fitInto = {64, 48};
    EXPECT_EQ(ImageDecoder::decodeBytes(turned, std::nullopt, options).size(), QSize(36, 48));
}

} // namespace
