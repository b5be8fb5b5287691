// Turning images into attachments: decoding files, the JPEG that the upload sends, the tile's
// picture; very thin and very large images.
#include "Feedback/AttachmentImage.h"
#include "FeedbackTestKit.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using FeedbackTestKit::formatOf;
using FeedbackTestKit::sizeOf;

// A small PNG whose header claims another size: the decoder must refuse it from the header.
QByteArray pngClaiming(QSize claimed)
{
    QByteArray png = TestImages::png(TestImages::solid(QSize(4, 4), Qt::red));
    auto put32 = [&](int at, quint32 value) {
        for (int i = 0; i < 4; ++i)
            png[at + i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    };
    // Signature (8), length (4), "IHDR" (4), width, height, 5 more bytes, then the CRC of
    // type and data.
    put32(16, static_cast<quint32>(claimed.width()));
    put32(20, static_cast<quint32>(claimed.height()));
    const auto* ihdr = reinterpret_cast<const Bytef*>(png.constData() + 12);
    put32(29, static_cast<quint32>(crc32(crc32(0L, Z_NULL, 0), ihdr, 17)));
    return png;
}

TEST(AttachmentImage, TheJpegSizeKeepsTheLongerSideWithinTheBound)
{
    struct Case {
        QSize in;
        QSize out;
    };
    const QList<Case> cases = {
        {{5120, 2880}, {2560, 1440}},
        {{1200, 800}, {1200, 800}},
        {{2560, 2560}, {2560, 2560}},
        {{2561, 100}, {2560, 99}},
        {{3000, 1999}, {2560, 1705}},
        {{1999, 3000}, {1705, 2560}},
        // The fault mended: a very thin image keeps one pixel instead of becoming 0 wide.
        {{1, 5000}, {1, 2560}},
        {{5000, 1}, {2560, 1}},
        {{2, 70000}, {1, 2560}},
        {{1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(c.in.width()).arg(c.in.height()).toStdString());
        EXPECT_EQ(AttachmentImage::jpegSize(c.in, 2560), c.out);
    }
    EXPECT_FALSE(AttachmentImage::jpegSize(QSize(0, 10), 2560).isValid());
    EXPECT_FALSE(AttachmentImage::jpegSize(QSize(10, 0), 2560).isValid());
}

TEST(AttachmentImage, TheJpegIsAJpegOfThatSize)
{
    const QByteArray big = AttachmentImage::jpeg(TestImages::uiLike(QSize(5120, 2880)));
    EXPECT_EQ(formatOf(big), "jpeg");
    EXPECT_EQ(sizeOf(big), QSize(2560, 1440));
    const QByteArray small = AttachmentImage::jpeg(TestImages::uiLike(QSize(1200, 800), 1));
    EXPECT_EQ(sizeOf(small), QSize(1200, 800));
    // The fault mended: a 1 x 5000 strip is attached, not silently refused.
    const QByteArray thin = AttachmentImage::jpeg(TestImages::solid(QSize(1, 5000), Qt::blue));
    EXPECT_EQ(formatOf(thin), "jpeg");
    EXPECT_EQ(sizeOf(thin), QSize(1, 2560));
    EXPECT_TRUE(AttachmentImage::jpeg(QImage()).isEmpty());
}

TEST(AttachmentImage, TransparencyBecomesWhite)
{
    const QImage clear = FeedbackTestKit::decoded(AttachmentImage::jpeg(TestImages::transparent(QSize(40, 30))));
    ASSERT_EQ(clear.size(), QSize(40, 30));
    const QColor centre = clear.pixelColor(20, 15);
    EXPECT_GE(centre.red(), 250);
    EXPECT_GE(centre.green(), 250);
    EXPECT_GE(centre.blue(), 250);

    // Half-transparent black over white is mid grey.
    QImage half(40, 30, QImage::Format_ARGB32);
    half.fill(QColor(0, 0, 0, 128));
    const QColor grey = FeedbackTestKit::decoded(AttachmentImage::jpeg(half)).pixelColor(20, 15);
    EXPECT_NEAR(grey.red(), 127, 6);
}

TEST(AttachmentImage, FilesAreDecodedByTheirContent)
{
    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString misnamed = tmp.filePath(QStringLiteral("shot.txt"));
    ASSERT_TRUE(FeedbackTestKit::writeFile(misnamed, TestImages::png(TestImages::solid(QSize(30, 20), Qt::green))));
    EXPECT_EQ(AttachmentImage::decodeFile(misnamed).size(), QSize(30, 20));
    const QString text = tmp.filePath(QStringLiteral("notes.png"));
    ASSERT_TRUE(FeedbackTestKit::writeFile(text, "not an image at all\n"));
    EXPECT_TRUE(AttachmentImage::decodeFile(text).isNull());
    EXPECT_TRUE(AttachmentImage::decodeFile(tmp.filePath(QStringLiteral("missing.png"))).isNull());
    EXPECT_TRUE(AttachmentImage::decodeBytes("GIF89a but not really").isNull());
}

TEST(AttachmentImage, HugeImagesAreScaledDownOrRefusedFromTheirHeader)
{
    // Large, yet within what the decoder may allocate: attached at 2560 on its longer side.
    const std::optional<Attachment> large =
        AttachmentImage::make(AttachmentImage::decodeBytes(TestImages::png(TestImages::solid(QSize(6000, 3375), Qt::gray))));
    ASSERT_TRUE(large);
    EXPECT_EQ(sizeOf(large->jpeg), QSize(2560, 1440));
    EXPECT_LE(large->image.width(), 2 * AttachmentImage::previewSize.width());
    EXPECT_LE(large->image.height(), 2 * AttachmentImage::previewSize.height());

    // A file whose header claims 30000 x 20000 pixels (2.4 GB) is refused before decoding.
    const QByteArray claiming = pngClaiming(QSize(30000, 20000));
    EXPECT_EQ(FeedbackTestKit::sizeOf(claiming), QSize(30000, 20000));
    EXPECT_TRUE(AttachmentImage::decodeBytes(claiming).isNull());
    EXPECT_FALSE(AttachmentImage::make(AttachmentImage::decodeBytes(claiming)));
}

TEST(AttachmentImage, EachAttachmentIsNew)
{
    const QImage picture = TestImages::uiLike(QSize(1600, 1000));
    const std::optional<Attachment> first = AttachmentImage::make(picture);
    const std::optional<Attachment> second = AttachmentImage::make(picture);
    ASSERT_TRUE(first && second);
    EXPECT_NE(first->id, second->id);
    EXPECT_FALSE(first->id.isNull());
    EXPECT_EQ(first->jpeg, second->jpeg);
    // The tile's picture covers the tile at twice its size, no more.
    EXPECT_EQ(first->image.height(), AttachmentImage::previewSize.height());
    EXPECT_GE(first->image.width(), AttachmentImage::previewSize.width());
    EXPECT_FALSE(AttachmentImage::make(QImage()));
}

} // namespace
