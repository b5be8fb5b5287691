#include "Capture/ImageStore.h"
#include "Capture/Fingerprint.h"
#include "fixtures/TestImages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

QImage asArgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

TEST(ImageStore, ScaledSize)
{
    struct Case {
        QSize in;
        int longSide;
        QSize out;
    } cases[] = {
        {{3000, 1000}, 1600, {1600, 533}},
        {{10000, 1}, 1600, {1600, 1}},
        {{1000, 3000}, 1600, {533, 1600}},
        {{4, 1}, 2, {2, 1}},  // 0.5 rounds away from zero
        {{4, 3}, 2, {2, 2}},  // 1.5 rounds up
        {{5120, 2880}, 2560, {2560, 1440}},
        {{0, 10}, 1600, {}},
        {{10, 0}, 1600, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ImageStore::scaledSize(c.in, c.longSide), c.out) << c.in.width() << "x" << c.in.height();
}

TEST(ImageStore, ScalesOnlyDownAndOnlyAboveTheLimit)
{
    struct Case {
        QSize in;
        int maxLongSide;
        QSize out;
    } cases[] = {
        {{3000, 1000}, 1600, {1600, 533}},
        {{10000, 1}, 1600, {1600, 1}},
        {{3000, 1000}, 0, {3000, 1000}},     // "不压缩"
        {{3000, 1000}, -5, {3000, 1000}},
        {{2560, 1440}, 2560, {2560, 1440}},  // equal to the limit
        {{800, 600}, 2560, {800, 600}},      // never scaled up
    };
    for (const Case& c : cases) {
        const auto stored = ImageStore::encode(TestImages::solid(c.in, QColor(10, 120, 200)), c.maxLongSide,
                                               50'000'000, 0.85);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(QSize(stored->width, stored->height), c.out);
        EXPECT_EQ(ImageStore::decode(stored->data).size(), c.out);
    }
}

TEST(ImageStore, PngIsLosslessForOpaqueAndTransparentImages)
{
    QImage withAlpha = TestImages::uiLike({400, 300});
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 100; ++y)
            withAlpha.setPixel(x, y, qRgba(x, y, 50, (x + y) % 256));
    const QImage cases[] = {TestImages::uiLike({400, 300}), TestImages::transparent({50, 40}), withAlpha};
    for (const QImage& image : cases) {
        const auto stored = ImageStore::encode(image, 0, 50'000'000, 0.85);
        ASSERT_TRUE(stored.has_value());
        EXPECT_EQ(stored->ext, "png");
        const QImage back = asArgb(ImageStore::decode(stored->data));
        const QImage original = asArgb(image);
        // Premultiplying loses precision only where alpha is partial.
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb a = original.pixel(x, y);
                const QRgb b = back.pixel(x, y);
                ASSERT_EQ(qAlpha(a), qAlpha(b));
                if (qAlpha(a) == 255) {
                    ASSERT_EQ(a, b) << x << "," << y;
                }
            }
        }
    }
}

TEST(ImageStore, PngAtExactlyMaxBytesOtherwiseOneJpeg)
{
    const QImage image = TestImages::noise({300, 200}, 7);
    const auto unlimited = ImageStore::encode(image, 0, 50'000'000, 0.85);
    ASSERT_TRUE(unlimited.has_value());
    const qint64 pngSize = unlimited->data.size();

    const auto exact = ImageStore::encode(image, 0, pngSize, 0.85);
    ASSERT_TRUE(exact.has_value());
    EXPECT_EQ(exact->ext, "png");
    EXPECT_EQ(exact->data, unlimited->data);

    const auto over = ImageStore::encode(image, 0, pngSize - 1, 0.85);
    ASSERT_TRUE(over.has_value());
    EXPECT_EQ(over->ext, "jpg");
    EXPECT_TRUE(over->data.startsWith("\xff\xd8"));
    EXPECT_LE(over->data.size(), pngSize - 1);
    EXPECT_EQ(over->hash, ImageStore::md5(over->data));
    EXPECT_EQ(over->fingerprint, unlimited->fingerprint);

    // Noise defeats both: no second quality, no further scaling.
    EXPECT_FALSE(ImageStore::encode(image, 0, 2000, 0.85).has_value());
    EXPECT_FALSE(ImageStore::encode(QImage(), 0, 50'000'000, 0.85).has_value());
}

TEST(ImageStore, StoredImageCarriesHashAndFingerprintOfTheScaledImage)
{
    const auto stored = ImageStore::encode(TestImages::uiLike({3000, 1000}), 1600, 50'000'000, 0.85);
    ASSERT_TRUE(stored.has_value());
    EXPECT_EQ(stored->hash, ImageStore::md5(stored->data));
    EXPECT_EQ(stored->hash.size(), 32);
    EXPECT_EQ(stored->fingerprint.size(), 256);
    EXPECT_EQ(stored->fingerprint, Fingerprint::compute(ImageStore::decode(stored->data)));
}

TEST(ImageStore, Md5)
{
    EXPECT_EQ(ImageStore::md5({}), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(ImageStore::md5("abc"), "900150983cd24fb0d6963f7d28e17f72");
}

TEST(ImageStore, DecodesPngAndTiffScreenshotsUpTo6K)
{
    // 6016 x 3384 RGBA needs 81 MiB decoded.
    const QImage shot = TestImages::solid({6016, 3384}, QColor(30, 60, 90, 200));
    const QImage fromPng = ImageStore::decode(ImageStore::encodePng(shot, 1));
    EXPECT_EQ(fromPng.size(), shot.size());
    const QImage small = TestImages::uiLike({640, 400});
    const QImage fromTiff = ImageStore::decode(TestImages::tiff(small), "tiff");
    ASSERT_EQ(fromTiff.size(), small.size());
    EXPECT_EQ(asArgb(fromTiff), asArgb(small));
    EXPECT_TRUE(ImageStore::decode("not an image").isNull());
}

// Found by fuzzing: the bytes chose the decoder whatever format the clipboard declared
// (a TIFF declared as PNG was decoded).
TEST(ImageStore, DecodesOnlyTheDeclaredFormat)
{
    const QImage small = TestImages::uiLike({64, 40});
    const QByteArray png = ImageStore::encodePng(small, 1);
    const QByteArray tiff = TestImages::tiff(small);
    EXPECT_EQ(ImageStore::decode(png, "png").size(), small.size());
    EXPECT_EQ(ImageStore::decode(tiff, "tiff").size(), small.size());
    EXPECT_TRUE(ImageStore::decode(tiff, "png").isNull()); // what the fuzzer found
    EXPECT_TRUE(ImageStore::decode(png, "tiff").isNull());
}

quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        crc ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

QByteArray chunk(const char* type, const QByteArray& body)
{
    QByteArray out;
    const quint32 len = static_cast<quint32>(body.size());
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((len >> shift) & 0xff));
    const QByteArray typed = QByteArray(type) + body;
    out.append(typed);
    const quint32 crc = crc32(typed);
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(static_cast<char>((crc >> shift) & 0xff));
    return out;
}

TEST(ImageStore, RefusesAHugeImageInsteadOfAllocatingIt)
{
    // A few hundred bytes that claim 30000 x 30000 RGBA pixels (3.6 GB decoded).
    QByteArray ihdr;
    for (quint32 v : {30000u, 30000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(static_cast<char>((v >> shift) & 0xff));
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    const QByteArray bomb = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr)
        + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
    EXPECT_TRUE(ImageStore::decode(bomb).isNull());
}

TEST(ImageStore, WriteCreatesPrivateFolderAndFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/shots/2025-03-02/20250302-090503-7.png";
    EXPECT_FALSE(ImageStore::write("bytes", path).has_value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "bytes");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(dir.path() + "/shots/2025-03-02").constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A parent that is a file cannot hold the shot.
    QFile blocker(dir.path() + "/blocker");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    const auto error = ImageStore::write("bytes", dir.path() + "/blocker/x.png");
    ASSERT_TRUE(error.has_value());
    EXPECT_FALSE(error->isEmpty());
}

TEST(ImageStore, PixelSizeReadsOnlyImages)
{
    QTemporaryDir dir;
    const QString png = dir.path() + "/a.png";
    ASSERT_TRUE(TestImages::writePng(TestImages::solid({123, 45}, Qt::red), png));
    EXPECT_EQ(ImageStore::pixelSize(png), QSize(123, 45));
    // A JPEG under a ".png" name is still sized.
    ASSERT_FALSE(ImageStore::write(ImageStore::encodeAs(TestImages::noise({99, 77}, 1), "jpg", 0.85),
                                   dir.path() + "/b.png"));
    EXPECT_EQ(ImageStore::pixelSize(dir.path() + "/b.png"), QSize(99, 77));

    const QString text = dir.path() + "/c.png";
    ASSERT_FALSE(ImageStore::write("hello, not an image", text));
    EXPECT_FALSE(ImageStore::pixelSize(text).has_value());
    EXPECT_FALSE(ImageStore::pixelSize(dir.path() + "/missing.png").has_value());
}

TEST(ImageStoreTimeZone, DayFolderIsTheLocalDate)
{
    // 2025-03-01 23:30 UTC is already March 2nd in Shanghai, still March 1st in Berlin.
    const QDateTime instant(QDate(2025, 3, 1), QTime(23, 30), QTimeZone::utc());
    const QString expected = instant.toLocalTime().date().toString(Qt::ISODate);
    EXPECT_EQ(ImageStore::dayDirName(instant), expected);
    EXPECT_EQ(ImageStore::dayDirName(QDateTime(QDate(2025, 3, 2), QTime(0, 0, 1))), "2025-03-02");
}

} // namespace
