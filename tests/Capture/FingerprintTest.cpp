/*
 * Pins down the fingerprint of an image and the comparison that finds near duplicates. One half
 * feeds flat or split pictures to compute() and checks the 256 brightness values it returns; the
 * other hands hand-made lists to similar(), so its rules are tested apart from any picture. The
 * last test joins the two on screen-like images at a threshold of 0.06.
 */
#include "Capture/Fingerprint.h"
#include "fixtures/TestImages.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

TEST(Fingerprint, SolidWhiteIsAllOnesAndTransparentIsAllZeros)
{
    const QList<float> white = Fingerprint::compute(TestImages::solid({300, 200}, Qt::white));
    ASSERT_EQ(white.size(), 256);
    for (float v : white)
        EXPECT_FLOAT_EQ(v, 1.0f);

    const QList<float> clear = Fingerprint::compute(TestImages::transparent({300, 200}));
    ASSERT_EQ(clear.size(), 256);
    for (float v : clear)
        EXPECT_FLOAT_EQ(v, 0.0f);

    // A null image has no brightness to sample, so it yields an empty list, and similar() matches
    // an empty list with nothing.
    EXPECT_TRUE(Fingerprint::compute(QImage()).isEmpty());
}

TEST(Fingerprint, RowsComeInMemoryOrderTopFirst)
{
    // Top half white, bottom half black: the first 128 values are bright.
    QImage image = TestImages::solid({64, 64}, Qt::black);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(255, 255, 255));
    const QList<float> print = Fingerprint::compute(image);
    ASSERT_EQ(print.size(), 256);
    // 32 of the 64 rows are white, so the edge falls at 256 / 2 = 128. Checking 127 and 128 pins
    // the edge itself; a bottom-first list would already fail at index 0.
    EXPECT_GT(print[0], 0.9f);
    EXPECT_GT(print[127], 0.9f);
    EXPECT_LT(print[128], 0.1f);
    EXPECT_LT(print[255], 0.1f);
}

TEST(Fingerprint, SimilarRules)
{
    // 0.25 is exact in binary, so the mean difference of zeros and quarter is exactly 0.25 and the
    // equality case tests a strict "less than", free of rounding.
    const QList<float> zeros(256, 0.0f);
    const QList<float> quarter(256, 0.25f);
    const QList<float> shortList(255, 0.0f);
    struct Case {
        const char* what;
        QList<float> a, b;
        float threshold;
        bool expected;
    } cases[] = {
        {"itself, tiny threshold", quarter, quarter, 1e-6f, true},
        {"empty first", {}, zeros, 1.0f, false},
        {"empty second", zeros, {}, 1.0f, false},
        {"both empty", {}, {}, 1.0f, false},
        {"256 against 255", zeros, shortList, 1.0f, false},
        {"mean equal to threshold", zeros, quarter, 0.25f, false},
        {"mean just below threshold", zeros, quarter, 0.2501f, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Fingerprint::similar(c.a, c.b, c.threshold), c.expected) << c.what;
}

TEST(Fingerprint, NearDuplicateMatchesAndADifferentScreenDoesNot)
{
    const QSize size(1280, 720);
    const QList<float> base = Fingerprint::compute(TestImages::uiLike(size));
    const QList<float> edited = Fingerprint::compute(TestImages::uiLikeEdited(size));
    const QList<float> other = Fingerprint::compute(TestImages::uiLike(size, 1));
    EXPECT_TRUE(Fingerprint::similar(base, edited, 0.06f));
    EXPECT_FALSE(Fingerprint::similar(base, other, 0.06f));
}

} // namespace
