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
