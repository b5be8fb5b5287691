#include "Capture/ImageStore.h"
#include "Capture/PngEncoder.h"
#include "fixtures/TestImages.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(PngEncoder, DecodesToTheSamePixelsWithLibpng)
{
    // Shapes that exercise one band, many bands, rows of one pixel and uneven band splits.
    const QImage cases[] = {
        TestImages::solid({1, 1}, QColor(1, 2, 3)),
        TestImages::noise({10000, 1}, 5),
        TestImages::noise({1, 3000}, 6),
        TestImages::noise({301, 197}, 7),
        TestImages::uiLike({1280, 719}),
        TestImages::uiLike({2560, 1440}, 1),
    };
    for (const QImage& source : cases) {
        const QImage image = ImageStore::working(source);
        ASSERT_EQ(image.format(), QImage::Format_RGB32);
        // 1 and 3 deflate with ISA-L, 6 and 9 with zlib; libpng (Qt's reader) inflates both.
        for (int level : {1, 3, 6, 9}) {
            const QByteArray png = PngEncoder::encodeOpaque(image, level);
            ASSERT_FALSE(png.isEmpty());
            EXPECT_TRUE(png.startsWith("\x89PNG\r\n\x1a\n"));
            const QImage back = QImage::fromData(png, "png");
            ASSERT_EQ(back.size(), image.size()) << image.width() << "x" << image.height() << " level " << level;
            EXPECT_FALSE(back.hasAlphaChannel());
            EXPECT_TRUE(back.convertToFormat(QImage::Format_RGB32) == image)
                << image.width() << "x" << image.height() << " level " << level;
        }
    }
}

TEST(PngEncoder, OnlyOpaqueImages)
{
    EXPECT_TRUE(PngEncoder::encodeOpaque(TestImages::transparent({4, 4}), 1).isEmpty());
    EXPECT_TRUE(PngEncoder::encodeOpaque(QImage(), 1).isEmpty());
    // ImageStore sends images with alpha to Qt's writer, which keeps it.
    const QImage clear = ImageStore::working(TestImages::transparent({4, 4}));
    EXPECT_EQ(qAlpha(ImageStore::decode(ImageStore::encodeAs(clear, "png")).pixel(0, 0)), 0);
}

TEST(PngEncoder, AsSmallAsQtsWriterAtTheSameLevel)
{
    // A cheaper filter must not cost size: within 5 % of libpng's adaptive filters.
    const QImage image = ImageStore::working(TestImages::uiLike({1280, 720}));
    const double ours = static_cast<double>(PngEncoder::encodeOpaque(image, 6).size());
    const double qt = static_cast<double>(ImageStore::encodePngWithQt(image, 6).size());
    EXPECT_LT(ours, qt * 1.05) << ours << " vs " << qt;
}

} // namespace
