// Rounding, clamping, mirrored reads and mirrored plane borders.
#include "engine/kernels/KernelFrame.h"

#include <gtest/gtest.h>

TEST(KernelFrame, RoundToIntRoundsHalfUpInDoublePrecision)
{
    EXPECT_EQ(roundToInt(-0.5), 0);
    EXPECT_EQ(roundToInt(2.5), 3);
    EXPECT_EQ(roundToInt(-1.5), -1);
    EXPECT_EQ(roundToInt(-1.6), -2);
    // Single precision would round 16777217 to 16777216 first.
    EXPECT_EQ(roundToInt(16777217.0), 16777217);
}

TEST(KernelFrame, ClampToUnit)
{
    EXPECT_EQ(clampToUnit(1.5), 1.0);
    EXPECT_EQ(clampToUnit(-0.2), 0.0);
    EXPECT_EQ(clampToUnit(0.25), 0.25);
}

TEST(KernelFrame, MirrorIndexRepeatsTheLowEdgeOnly)
{
    // n = 5, lo = 0: positions -3 .. 8.
    const int expected[] = {2, 1, 0, 0, 1, 2, 3, 4, 3, 2, 1, 0};
    for (int v = -3; v <= 8; ++v)
        EXPECT_EQ(mirrorIndex(v, 0, 5), expected[v + 3]) << v;
    // Offset range, and a single sample that every position reads.
    EXPECT_EQ(mirrorIndex(9, 10, 15), 10);
    EXPECT_EQ(mirrorIndex(15, 10, 15), 13);
    for (int v = -7; v <= 7; ++v)
        EXPECT_EQ(mirrorIndex(v, 3, 4), 3);
}

namespace {

void number(SingleChannelImage<float> &plane, const Rect &inner)
{
    const Rect bounds = plane.bounds();
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            plane.at(x, y) = inner.containsPoint(Point(x, y)) ? float(10 * y + x) : -1.0f;
}

} // namespace

TEST(KernelFrame, MirrorBordersWithOnePixelBorder)
{
    const Rect bounds(2, 3, 7, 7);
    const Rect inner = bounds.expanded(-1);
    SingleChannelImage<float> plane(bounds);
    number(plane, inner);
    mirrorBorders(plane, inner);
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        const int sy = y < inner.top ? inner.top : (y >= inner.bottom ? inner.bottom - 1 : y);
        for (int x = bounds.left; x < bounds.right; ++x) {
            const int sx = x < inner.left ? inner.left : (x >= inner.right ? inner.right - 1 : x);
            EXPECT_EQ(plane.at(x, y), float(10 * sy + sx)) << x << "," << y;
        }
    }
}

TEST(KernelFrame, MirrorBordersReflectsWithTheEdgeRepeatedAndStopsAtTheInnerSize)
{
    // Inner 2 x 1 with a border of 3 on the left and right, 1 above and below.
    const Rect bounds(0, 0, 8, 3);
    const Rect inner(3, 1, 5, 2);
    SingleChannelImage<float> plane(bounds);
    number(plane, inner);
    mirrorBorders(plane, inner);
    // Middle row: -1 | 14 13 | 13 14 | 14 13 | -1 (... b a | a b | b a ...).
    const float middle[] = {-1, 14, 13, 13, 14, 14, 13, -1};
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(plane.at(x, 1), middle[x]) << x;
        // Whole rows copied outwards, the widened columns included.
        EXPECT_EQ(plane.at(x, 0), middle[x]) << x;
        EXPECT_EQ(plane.at(x, 2), middle[x]) << x;
    }
}

TEST(KernelFrame, MirrorBordersIgnoresAnInnerRectOutsideThePlane)
{
    const Rect bounds(0, 0, 4, 4);
    SingleChannelImage<float> plane(bounds);
    number(plane, bounds);
    mirrorBorders(plane, Rect(10, 10, 12, 12));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(plane.at(x, y), float(10 * y + x));
}
