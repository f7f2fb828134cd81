// Crops of a target's proportions placed around a point.
#include "engine/pipeline/CenteredCropRectangle.h"

#include <gtest/gtest.h>

namespace {

void expectRect(const QRectF &r, double l, double t, double w, double h)
{
    EXPECT_NEAR(r.left(), l, 1e-12);
    EXPECT_NEAR(r.top(), t, 1e-12);
    EXPECT_NEAR(r.width(), w, 1e-12);
    EXPECT_NEAR(r.height(), h, 1e-12);
}

} // namespace

TEST(CenteredCropRectangle, LargestCropOfTheTargetsProportions)
{
    // 4000 x 3000 to a square around (0.9, 0.5): width 0.75, moved left to
    // start at 0.25.
    expectRect(CenteredCropRectangle(4000, 3000, 1000, 1000, QPointF(0.9, 0.5)), 0.25, 0.0, 0.75, 1.0);
    expectRect(CenteredCropRectangle(4000, 3000, 1000, 1000, QPointF(0.1, 0.5)), 0.0, 0.0, 0.75, 1.0);
    expectRect(CenteredCropRectangle(4000, 3000, 1000, 1000, QPointF(0.5, 0.5)), 0.125, 0.0, 0.75, 1.0);
    // Same proportions: the whole image.
    expectRect(CenteredCropRectangle(4000, 3000, 400, 300, QPointF(0.2, 0.8)), 0.0, 0.0, 1.0, 1.0);
    // A tall target on a wide image.
    expectRect(CenteredCropRectangle(2000, 1000, 500, 1000, QPointF(0.5, 0.5)), 0.375, 0.0, 0.25, 1.0);
}

TEST(CenteredCropRectangle, DegenerateSizes)
{
    // A target without area gives the whole image; a source side of 0 counts as 1.
    expectRect(CenteredCropRectangle(4000, 3000, 0, 0, QPointF(0.5, 0.5)), 0.0, 0.0, 1.0, 1.0);
    const QRectF r = CenteredCropRectangle(0, 0, 10, 5, QPointF(0.5, 0.5));
    expectRect(r, 0.0, 0.25, 1.0, 0.5);
}

TEST(CenteredCropRectangle, OversizedCropsShrinkAboutTheCentre)
{
    // Width 2 around x = 0.5: scaled by 1/2, the height with it.
    expectRect(ClampCropRectangleAroundCenter(QPointF(0.5, 0.5), QSizeF(2.0, 0.5)), 0.0, 0.375, 1.0, 0.25);
    expectRect(ClampCropRectangleAroundCenter(QPointF(0.5, 0.5), QSizeF(0.5, 2.0)), 0.375, 0.0, 0.25, 1.0);
    // Near an edge the crop moves inside.
    expectRect(ClampCropRectangleAroundCenter(QPointF(0.95, 0.02), QSizeF(0.2, 0.2)), 0.8, 0.0, 0.2, 0.2);
}

// A cut has the output's proportions when a pixel and a half more or less
// on one side would make them exact; exactly a pixel and a half is within,
// however the output's other side was worked out (150 / (700 / 250) and
// 150 * 250 / 700 differ in the last bits).
TEST(CenteredCropRectangle, ACutAPixelAndAHalfOffHasTheOutputsProportions)
{
    const double byRatio = 150.0 / (700.0 / 250.0);
    const double byProduct = 150.0 * 250.0 / 700.0;
    ASSERT_NE(byRatio, byProduct) << "the two orders no longer differ: the table tests nothing";
    struct Row
    {
        const char *what;
        QRectF crop;
        QSize source;
        QSizeF output;
        bool fits;
    };
    // 700 x 250, cut 0.75 pixels from the top and the bottom: 700 x 248.5,
    // whose height is 1.5 from the 250 that 700 at 2.8 : 1 asks for.
    const QRectF wideCut(0.0, 0.75 / 250, 1.0, 1.0 - 1.5 / 250);
    const QRectF tallCut(0.75 / 250, 0.0, 1.0 - 1.5 / 250, 1.0);
    const Row rows[] = {
        {"height 1.5 off, ratio first", wideCut, QSize(700, 250), QSizeF(150, byRatio), true},
        {"height 1.5 off, product first", wideCut, QSize(700, 250), QSizeF(150, byProduct), true},
        {"width 1.5 off, ratio first", tallCut, QSize(250, 700), QSizeF(byRatio, 150), true},
        {"width 1.5 off, product first", tallCut, QSize(250, 700), QSizeF(byProduct, 150), true},
        {"height 1.51 off", QRectF(0.0, 0.755 / 250, 1.0, 1.0 - 1.51 / 250), QSize(700, 250), QSizeF(150, byRatio),
         false},
        {"width 1.51 off", QRectF(0.755 / 250, 0.0, 1.0 - 1.51 / 250, 1.0), QSize(250, 700), QSizeF(byProduct, 150),
         false},
        {"the whole picture", QRectF(0, 0, 1, 1), QSize(700, 250), QSizeF(150, byRatio), true},
        {"no output", QRectF(0, 0, 1, 1), QSize(700, 250), QSizeF(0, 0), false},
    };
    for (const Row &row : rows)
        EXPECT_EQ(cropFitsOutput(row.crop, row.source, row.output), row.fits) << row.what;
}
