/*
 * Follows a screenshot through the image store: decoding the bytes that arrive, scaling and
 * encoding them within a byte limit, and writing the result to disk. Encoding prefers PNG and
 * falls back to a JPEG when the PNG is too large; the stored result also carries an MD5 hash and a
 * fingerprint. Decoding is held to the declared format and refuses images whose pixels would need
 * too much memory, which hand-built PNG chunks put to the test. The rest covers file permissions,
 * reading a size from a file, and naming the day folder by local date.
 */
#include "Capture/ImageStore.h"
#include "Capture/Fingerprint.h"
#include "fixtures/TestImages.h"

#include <QBuffer>
#include <QColorSpace>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QTemporaryDir>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Brings both sides of a comparison to one unpremultiplied 32-bit format. Qt's == treats images of
// different pixel formats as unequal even when their colours agree.
QImage asArgb(const QImage& image)
{
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The long side becomes the limit and the short side follows in proportion: 1000 * 1600 / 3000 =
// 533.3, so 533. For 10000 x 1 the short side would be 0.16, yet it stays at 1, since an image
// needs at least one row. A size with a zero side gives an invalid QSize.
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

// Here scaling is seen through encode(): a limit of zero or less turns it off, and the reported
// size must agree with the one decoded from the stored bytes. The 50 MB byte limit is generous, to
// keep it out of the way.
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
    // The alpha values run from 0 in the corner to 99 + 99 = 198, so this square mixes fully clear
    // and partly clear pixels while the rest of the picture stays as drawn.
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
                // Alpha must survive everywhere, but colour is compared only for opaque pixels,
                // where premultiplying changes nothing.
                if (qAlpha(a) == 255) {
                    ASSERT_EQ(a, b) << x << "," << y;
                }
            }
        }
    }
}

TEST(ImageStore, StoredPngKeepsTheColourSpace)
{
    // A wide-gamut screenshot arrives as a clipboard PNG with its ICC profile; the shot must
    // keep it, or its colours change on the server. Opaque images take our own encoder,
    // images with alpha Qt's writer; both, scaled or not.
    const QColorSpace custom(QPointF(0.3127, 0.3290), QPointF(0.66, 0.33), QPointF(0.28, 0.64),
                             QPointF(0.15, 0.07), QColorSpace::TransferFunction::Gamma, 2.0f);
    // The default QColorSpace stands for a picture without a profile: storing it must not add one.
    const QColorSpace spaces[] = {
        QColorSpace(), QColorSpace(QColorSpace::SRgb), QColorSpace(QColorSpace::DisplayP3),
        QColorSpace(QColorSpace::AdobeRgb), QColorSpace(QColorSpace::ProPhotoRgb), custom,
    };
    QImage translucent = TestImages::uiLike({400, 300});
    // A single translucent pixel is enough to make this an image with alpha and send it down the
    // other encoding path.
    translucent.setPixel(0, 0, qRgba(10, 20, 30, 128));
    for (const QColorSpace& space : spaces) {
        for (const QImage& source : {TestImages::uiLike({400, 300}), translucent}) {
            for (int maxLongSide : {0, 200}) {
                QImage image = source;
                image.setColorSpace(space);
                // Through the clipboard's PNG, as a capture arrives.
                const QImage captured = ImageStore::decode(TestImages::png(image), "png");
                // Checked before encoding, so that a profile lost while decoding is not blamed on
                // encode().
                ASSERT_EQ(captured.colorSpace(), space) << space.description().toStdString();
                const auto stored = ImageStore::encode(captured, maxLongSide, 50'000'000, 0.85);
                ASSERT_TRUE(stored.has_value());
                ASSERT_EQ(stored->ext, "png");
                // Read back with Qt directly, so the check rests on what the stored file holds and
                // not on how ImageStore::decode() treats it.
                const QImage back = QImage::fromData(stored->data, "png");
                ASSERT_FALSE(back.isNull());
                EXPECT_EQ(back.colorSpace(), space) << space.description().toStdString() << ", alpha "
                                                    << (qAlpha(source.pixel(0, 0)) < 255) << ", long side " << maxLongSide;
            }
        }
    }
}

// The PNG's size is measured first with a generous limit and then used as the limit itself. That
// tests both sides of the boundary: a PNG of exactly maxBytes is kept, and one byte less forces
// the JPEG.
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
    // Both results share one fingerprint although JPEG alters the pixels, so the choice of file
    // format does not disturb the search for near duplicates.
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
    // Exact equality of floats works because the stored file is a PNG, which gives back the same
    // pixels. At 1600 x 533 even the raw pixels take about 3.4 MB, far below the byte limit, so no
    // JPEG comes into play.
    EXPECT_EQ(stored->fingerprint, Fingerprint::compute(ImageStore::decode(stored->data)));
}

// Digests from the MD5 standard's own test suite. The comparison is exact, so it also fixes the
// form: lower-case hex, and a regular digest for empty input.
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

TEST(ImageStore, DecodesOnlyTheDeclaredFormat)
{
    // The clipboard declares PNG or TIFF; a shot file holds PNG or JPEG (no format given).
    // The content never picks another of Qt's image plugins, whose decoders were never meant
    // for outside input.
    const QImage image = TestImages::uiLike({64, 48});
    // 303 bytes with an ICNS header and one entry: Qt's ICNS plugin reads it as a 128 x 128 icon.
    QByteArray icns("icns\x00\x00\x01\x2fit32\x00\x00\x01\x27", 16);
    // The lengths in the header have to agree with this size: 0x12f is 303 for the whole file, and
    // the entry's 0x127 is 295, the 303 bytes less the 8-byte file header.
    icns.resize(303, '\0');
    struct Case {
        QByteArray bytes, format;
        bool decodes;
    };
    // With no format given, PNG and JPEG are accepted but TIFF is not; with a format given,
    // content of another kind is refused even if it would be readable under its own name.
    QList<Case> cases = {
        {icns, "png", false},
        {icns, "tiff", false},
        {icns, "", false},
        {TestImages::png(image), "png", true},
        {TestImages::tiff(image), "tiff", true},
        {TestImages::png(image), "", true},
        {TestImages::encoded(image, "jpeg"), "", true},
        {TestImages::png(image), "tiff", false},
        {TestImages::tiff(image), "png", false},
        {TestImages::tiff(image), "", false},
        {TestImages::encoded(image, "jpeg"), "png", false},
        {TestImages::png(image), "bmp", false}, // a format the clipboard road never declares
    };
    for (const QByteArray& other : QImageWriter::supportedImageFormats()) {
        if (other == "png" || other == "tiff" || other == "tif" || other == "jpg" || other == "jpeg")
            continue;
        const QByteArray bytes = TestImages::encoded(image, other.constData());
        // Formats that Qt cannot write and read back here are skipped: a refusal would prove
        // nothing if no reader could open the bytes anyway.
        if (bytes.isEmpty() || QImage::fromData(bytes, other.constData()).isNull())
            continue;
        for (const char* declared : {"png", "tiff", ""})
            cases.append({bytes, declared, false});
        cases.append({bytes, other, false});
    }
    // The fixed table has 12 cases and each further format adds 4, so passing 20 takes at least
    // three of them (12 + 3 * 4 = 24).
    ASSERT_GT(cases.size(), 20) << "Qt's other image plugins are installed";
    for (const Case& c : cases) {
        // The probe serves only the failure message, which names the format Qt finds in the
        // content beside the declared one.
        QBuffer probe;
        probe.setData(c.bytes);
        probe.open(QIODevice::ReadOnly);
        EXPECT_EQ(ImageStore::decode(c.bytes, c.format).isNull(), !c.decodes)
            << QImageReader::imageFormat(&probe).constData() << " declared as \"" << c.format.constData() << "\"";
    }
}

// The checksum that PNG puts on each chunk, worked out bit by bit. Subtracting the low bit from
// zero gives a mask of all ones or all zeros, so the polynomial is applied only when that bit is
// set.
quint32 crc32(const QByteArray& data)
{
    quint32 crc = 0xffffffffu;
    for (char ch : data) {
        // The cast matters where char is signed: a byte such as 0xff would otherwise widen to
        // 0xffffffff and flip the upper bits of the sum.
        crc ^= static_cast<quint8>(ch);
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Builds a PNG chunk: big-endian body length, four-letter type, body, checksum. The length counts
// the body alone, while the checksum covers type and body. An IHDR body of 13 bytes thus starts
// with 00 00 00 0d. Correct checksums keep a reader from rejecting the file for damage before its
// size matters.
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
    // Width and height as big-endian 32-bit numbers: 30000 is 0x7530, written as 00 00 75 30.
    for (quint32 v : {30000u, 30000u})
        for (int shift = 24; shift >= 0; shift -= 8)
            ihdr.append(static_cast<char>((v >> shift) & 0xff));
    // Eight bits a channel, colour type 6 (RGBA), then the default compression and filter methods
    // and no interlacing. The explicit length is needed because the literal contains zero bytes.
    ihdr.append("\x08\x06\x00\x00\x00", 5);
    const QByteArray bomb = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr)
        + chunk("IDAT", QByteArray("\x78\x9c\x03\x00\x00\x00\x00\x01", 8)) + chunk("IEND", {});
    // A whole 12000 x 12000 one-bit image: a few KB encoded and 18 MB as Qt decodes it, but
    // 576 MB once the capture turns it into 32 bits a pixel, as it does next.
    QImage mono(12000, 12000, QImage::Format_Mono);
    mono.fill(0);
    const QByteArray monoPng = TestImages::encoded(mono, "png");
    QByteArray monoTiff;
    {
        QBuffer buffer(&monoTiff);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "tiff");
        writer.setCompression(1); // LZW
        ASSERT_TRUE(writer.write(mono));
    }
    // Releases the 18 MB of pixels; from here on only the encoded bytes are used.
    mono = QImage();
    struct Case {
        const char* what;
        QByteArray bytes, format;
    } cases[] = {
        {"RGBA claim", bomb, "png"},
        {"RGBA claim, shot file", bomb, ""},
        {"one-bit PNG", monoPng, "png"},
        {"one-bit TIFF", monoTiff, "tiff"},
    };
    for (const Case& c : cases) {
        // Shows that the files themselves are small, so a refusal comes from the decoded size and
        // not from the length of the input.
        ASSERT_LT(c.bytes.size(), 1'000'000) << c.what;
        EXPECT_TRUE(ImageStore::decode(c.bytes, c.format).isNull()) << c.what;
    }

    // The declared size is checked before reading, whatever Qt's process-wide limit is: other
    // parts of the program read images too and may lift it.
    const int qtLimit = QImageReader::allocationLimit();
    // Zero switches off Qt's own limit. It applies to the whole process, so the old value is put
    // back afterwards; the loop uses EXPECT, which does not leave the test early, so a failing
    // case cannot skip that.
    QImageReader::setAllocationLimit(0);
    for (const Case& c : cases)
        EXPECT_TRUE(ImageStore::decode(c.bytes, c.format).isNull()) << c.what << ", Qt's limit lifted";
    QImageReader::setAllocationLimit(qtLimit);
}

TEST(ImageStore, WriteCreatesPrivateFolderAndFile)
{
    QTemporaryDir dir;
    const QString path = dir.path() + "/shots/2025-03-02/20250302-090503-7.png";
    // write() returns an error text, so no value means success. Neither "shots" nor the day folder
    // exists yet; both are created on the way.
    EXPECT_FALSE(ImageStore::write("bytes", path).has_value());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "bytes");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask keeps the set-id and sticky bits as well, so the file must be readable and writable
    // by its owner and carry no other bit.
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
    // The expected name is derived from the machine's own time zone, so the test holds wherever it
    // runs.
    const QString expected = instant.toLocalTime().date().toString(Qt::ISODate);
    EXPECT_EQ(ImageStore::dayDirName(instant), expected);
    // A QDateTime built without a zone is local time. One second past midnight exposes a folder
    // named by the UTC date: east of Greenwich that would still be March 1st.
    EXPECT_EQ(ImageStore::dayDirName(QDateTime(QDate(2025, 3, 2), QTime(0, 0, 1))), "2025-03-02");
}

} // namespace
