// Scaling down by the mean of the area each output pixel covers, against the same mean taken
// in floating point, for the ratios a capture meets.
#include "Capture/AreaScaler.h"
#include "fixtures/TestImages.h"

#include <QColorSpace>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// The exact mean of the area that output pixel (x, y) covers, channel c of the pixel's bytes.
double areaMean(const QImage& image, QSize to, int x, int y, int c)
{
    // Source pixels per output pixel, as a fraction: 96 columns to 64 give 1.5, so output column 1
    // covers the source from 1.5 to 3.
    const double sx = double(image.width()) / to.width();
    const double sy = double(image.height()) / to.height();
    const double x0 = x * sx, x1 = (x + 1) * sx, y0 = y * sy, y1 = (y + 1) * sy;
    double sum = 0;
    // From the first row touched to the last, partly covered ones included. The min keeps a y1
    // that rounding pushed just past the height from reading a row beyond the image.
    for (int j = int(y0); j < std::min(image.height(), int(std::ceil(y1))); ++j) {
        // The share of row j inside the span: for 1.5 to 3, row 1 weighs 0.5 and row 2 weighs 1.
        const double wy = std::min<double>(j + 1, y1) - std::max<double>(j, y0);
        const uchar* row = image.constScanLine(j);
        for (int i = int(x0); i < std::min(image.width(), int(std::ceil(x1))); ++i) {
            const double wx = std::min<double>(i + 1, x1) - std::max<double>(i, x0);
            // Needs a format of four bytes a pixel. Which colour c stands for does not matter, as
            // the same byte is compared on both sides.
            sum += wx * wy * row[i * 4 + c];
        }
    }
    // The weights add up to sx * sy, the covered area, so this turns the sum into a mean.
    return sum / (sx * sy);
}

// The largest difference of any channel from the exact mean.
double largestError(const QImage& image, const QImage& scaled)
{
    double worst = 0;
    for (int y = 0; y < scaled.height(); ++y)
        for (int x = 0; x < scaled.width(); ++x)
            for (int c = 0; c < 4; ++c)
                worst = std::max(worst, std::abs(scaled.constScanLine(y)[x * 4 + c]
                                                 - areaMean(image, scaled.size(), x, y, c)));
    return worst;
}

// Noise whose alpha varies from pixel to pixel. The alpha is written while the format is straight
// ARGB32, and the last conversion multiplies the colours by it, so the input itself has no colour
// above its alpha.
QImage premultipliedNoise(QSize size)
{
    QImage image = TestImages::noise(size, 3).convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // At (10, 20) the alpha is (70 + 260) % 256 = 74; at (0, 0) it is 0, so fully
            // transparent pixels take part too.
            image.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), (x * 7 + y * 13) % 256));
        }
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST(AreaScaler, EachPixelIsTheMeanOfTheAreaItCovers)
{
    const struct {
        const char* kind;
        QImage image;
        QSize to;
        // In levels of 0 to 255, for the worst single channel. Rounding an exact mean to a whole
        // level is off by 0.5 at most, as with 10.5 stored as 11; 0 asks for the very same bytes.
        double tolerance;
    } cases[] = {
        // Halving (and a half, and a quarter): the mean of the pixels, rounded.
        {"half", TestImages::uiLike({200, 120}).convertToFormat(QImage::Format_RGB32), {100, 60}, 0.5},
        {"half, noise", TestImages::noise({64, 48}, 1).convertToFormat(QImage::Format_RGB32), {32, 24}, 0.5},
        {"a quarter", TestImages::noise({96, 64}, 2).convertToFormat(QImage::Format_RGB32), {24, 16}, 0.5},
        {"half one way only", TestImages::noise({64, 30}, 3).convertToFormat(QImage::Format_RGB32), {32, 30}, 0.5},
        // Other ratios: the shares of rows and columns are rounded to 256ths and 16384ths.
        {"3000 x 1000 to 1600 x 533", TestImages::uiLike({3000, 1000}).convertToFormat(QImage::Format_RGB32),
         {1600, 533}, 2},
        {"a third", TestImages::noise({90, 60}, 4).convertToFormat(QImage::Format_RGB32), {30, 20}, 2},
        {"noise, 1.5", TestImages::noise({96, 66}, 5).convertToFormat(QImage::Format_RGB32), {64, 44}, 2},
        {"noise, odd ratio", TestImages::noise({101, 37}, 6).convertToFormat(QImage::Format_RGB32), {29, 11}, 2},
        {"one row", TestImages::noise({1000, 1}, 7).convertToFormat(QImage::Format_RGB32), {251, 1}, 2},
        {"one column", TestImages::noise({1, 500}, 8).convertToFormat(QImage::Format_RGB32), {1, 127}, 2},
        {"one pixel", TestImages::noise({4, 3}, 9).convertToFormat(QImage::Format_RGB32), {1, 1}, 2},
        {"unchanged size", TestImages::noise({40, 30}, 10).convertToFormat(QImage::Format_RGB32), {40, 30}, 0},
        {"premultiplied", premultipliedNoise({90, 70}), {41, 33}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QImage scaled = AreaScaler::scaled(c.image, c.to);
        // Must stop the test here: a null result has no pixels, so largestError would return 0 and
        // pass.
        ASSERT_EQ(scaled.size(), c.to);
        EXPECT_EQ(scaled.format(), c.image.format());
        EXPECT_LE(largestError(c.image, scaled), c.tolerance);
        if (c.image.format() == QImage::Format_ARGB32_Premultiplied) {
            // Still premultiplied: no colour above its alpha.
            for (int y = 0; y < scaled.height(); ++y)
                for (int x = 0; x < scaled.width(); ++x) {
                    // For this format pixel() returns the stored, premultiplied value, which is
                    // what the check needs.
                    const QRgb p = scaled.pixel(x, y);
                    ASSERT_LE(std::max({qRed(p), qGreen(p), qBlue(p)}), qAlpha(p));
                }
        }
    }
}

// Compared without tolerance: if the rounded shares of an output pixel did not add up to the
// whole, a flat colour would drift by a level. 5119 x 2879 and 1777 x 999 give ratios that do not
// divide evenly.
TEST(AreaScaler, AFlatColourStaysItself)
{
    for (const QSize to : {QSize(2560, 1440), QSize(1600, 900), QSize(1280, 720), QSize(5119, 2879), QSize(1777, 999)}) {
        QImage image(5120, 2880, QImage::Format_ARGB32_Premultiplied);
        // fill() with a number stores it as it is, so the colour is premultiplied by hand: 201,
        // 17, 90 at alpha 128 become 101, 9, 45.
        image.fill(qPremultiply(qRgba(201, 17, 90, 128)));
        const QImage scaled = AreaScaler::scaled(image, to);
        ASSERT_EQ(scaled.size(), to);
        // Samples a grid instead of every pixel: a height of 1440 gives steps of 205. The max
        // keeps the step from being 0, which would never end, for a side under 7.
        for (int y = 0; y < to.height(); y += std::max(1, to.height() / 7))
            for (int x = 0; x < to.width(); x += std::max(1, to.width() / 7))
                ASSERT_EQ(scaled.pixel(x, y), image.pixel(0, 0)) << to.width() << "x" << to.height();
    }
}

TEST(AreaScaler, KeepsWhatQtsScalingKeepsAndRefusesWhatItCannotDo)
{
    QImage image = TestImages::uiLike({300, 200}).convertToFormat(QImage::Format_RGB32);
    image.setColorSpace(QColorSpace::DisplayP3);
    // The two densities differ, so swapping them would be noticed.
    image.setDotsPerMeterX(5669);
    image.setDotsPerMeterY(3780);
    image.setText("Software", "测试");
    const QImage scaled = AreaScaler::scaled(image, {150, 100});
    EXPECT_EQ(scaled.colorSpace(), image.colorSpace());
    EXPECT_EQ(scaled.dotsPerMeterX(), 5669);
    EXPECT_EQ(scaled.dotsPerMeterY(), 3780);
    EXPECT_EQ(scaled.text("Software"), "测试");
    // Near Qt's own smooth scaling.
    const QImage qt = image.scaled(150, 100, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    // The mean difference over all 60000 bytes, not the worst one: the two filters may disagree on
    // single pixels but not overall.
    double total = 0;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 150 * 4; ++x)
            total += std::abs(scaled.constScanLine(y)[x] - qt.constScanLine(y)[x]);
    EXPECT_LT(total / (150 * 100 * 4), 1.0);

    // One column wider than the source is refused, although the height shrinks.
    EXPECT_TRUE(AreaScaler::scaled(image, {301, 100}).isNull());
    // Past a quarter each row or column would count too coarsely: left to Qt's scaling.
    EXPECT_FALSE(AreaScaler::suits({300, 200}, {74, 50}));
    // 300 / 75 and 200 / 50 are exactly 4, the last ratio accepted; 300 / 74 is about 4.05.
    EXPECT_TRUE(AreaScaler::suits({300, 200}, {75, 50}));
    EXPECT_TRUE(AreaScaler::scaled(image, {74, 50}).isNull());
    EXPECT_TRUE(AreaScaler::scaled(image, {0, 100}).isNull());
    // This size was scaled above, so only the format can be the reason. With straight alpha a
    // plain mean would let the colours of transparent pixels bleed in.
    EXPECT_TRUE(AreaScaler::scaled(image.convertToFormat(QImage::Format_ARGB32), {150, 100}).isNull());
}

} // namespace
