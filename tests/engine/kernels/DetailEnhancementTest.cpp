// Detail enhancement: narrower transitions, no movement without edges, the
// clamps at the far edges, the step taken from the enlargement factor, all
// samples moving together; bad arguments, cancellation, memory, progress.
#include "engine/kernels/DetailEnhancement.h"

#include "KernelTestSupport.h"
#include "image/SampleMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>

namespace {

// Strengths the pipeline passes for sharpen amounts of 25 and 100 at zoom 1.
constexpr float kDefaultStrength = 4.9f * 0.0625f + 0.1f;
constexpr float kFullStrength = 5.0f;

template <typename T>
void fillGrey(Image<T> &image, const std::function<double(int x, int y)> &level)
{
    const Rect b = image.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            T *p = image.pixel(x, y);
            for (int c = 0; c < image.layout.totalChannels; ++c)
                p[c] = T(level(x, y));
        }
}

template <typename T>
struct Warped
{
    Warped(const PixelLayout &layout, const Rect &bounds) : before(layout, bounds), image(layout, bounds) {}
    void run(float strength, double sx, double sy)
    {
        image.copyFrom(before, before.bounds());
        const NeverAbort never;
        enhanceDetail(before, image, strength, sx, sy, nullptr, never);
    }
    Image<T> before;
    Image<T> image;
};

// Distance between the first crossings of 10 % and 90 % of the way from
// low to high along row y (linear between samples).
template <typename T>
double riseWidth(const Image<T> &image, int y, double low, double high)
{
    auto crossing = [&](double level) {
        const Rect b = image.bounds();
        for (int x = b.left + 1; x < b.right; ++x) {
            const double a = image.pixel(x - 1, y)[1];
            const double c = image.pixel(x, y)[1];
            if (a < level && c >= level)
                return x - 1 + (level - a) / (c - a);
        }
        return std::numeric_limits<double>::quiet_NaN();
    };
    return crossing(low + 0.9 * (high - low)) - crossing(low + 0.1 * (high - low));
}

template <typename T>
void expectNarrowerSteps()
{
    const double scale = sizeof(T) == 1 ? 1.0 : 128.0;
    const double low = 40.0 * scale, high = 210.0 * scale;
    const Rect bounds(5, 2, 65, 14);
    // Rising along x, and a copy rising along y for the other axis.
    Warped<T> across(PixelLayout::rgb(), bounds);
    fillGrey(across.before, [&](int x, int) { return low + (high - low) * (0.5 + 0.5 * std::tanh((x - 34.5) / 4.0)); });
    const double original = riseWidth(across.before, 8, low, high);
    ASSERT_GT(original, 6.0);

    across.run(kDefaultStrength, 2.0, 2.0);
    const double mild = riseWidth(across.image, 8, low, high);
    across.run(kFullStrength, 2.0, 2.0);
    const double strong = riseWidth(across.image, 8, low, high);
    EXPECT_LT(mild, original - 0.1);
    EXPECT_LT(strong, original * 0.85);

    // The warp only moves values: nothing leaves the range of the step.
    const std::vector<T> samples = samplesOf(across.image);
    EXPECT_GE(double(*std::min_element(samples.begin(), samples.end())), std::floor(low) - 1.0);
    EXPECT_LE(double(*std::max_element(samples.begin(), samples.end())), std::ceil(high));

    const Rect tall(0, 0, 12, 60);
    Warped<T> down(PixelLayout::rgb(), tall);
    fillGrey(down.before, [&](int, int y) { return low + (high - low) * (0.5 + 0.5 * std::tanh((y - 29.5) / 4.0)); });
    down.run(kDefaultStrength, 1.0, 2.0);
    // Transposed measurement: the column through x = 6.
    Image<T> column(PixelLayout::rgb(), Rect(0, 0, 60, 1));
    Image<T> columnBefore(PixelLayout::rgb(), Rect(0, 0, 60, 1));
    for (int y = 0; y < 60; ++y)
        for (int c = 0; c < 3; ++c) {
            column.pixel(y, 0)[c] = down.image.pixel(6, y)[c];
            columnBefore.pixel(y, 0)[c] = down.before.pixel(6, y)[c];
        }
    EXPECT_LT(riseWidth(column, 0, low, high), riseWidth(columnBefore, 0, low, high) - 0.1);
}

TEST(DetailEnhancement, NarrowsABlurredStep8) { expectNarrowerSteps<unsigned char>(); }
TEST(DetailEnhancement, NarrowsABlurredStep16) { expectNarrowerSteps<unsigned short>(); }

// Without edges nothing moves; only the last column and row, whose
// positions are clamped 1.1 pixels inside the copy, take a tenth of their
// inner neighbour (truncated).
template <typename T>
void expectOnlyFarEdgesMixWithoutEdges(const std::function<double(int, int)> &level, float strength)
{
    const Rect bounds(-4, 3, 20, 21);
    Warped<T> w(PixelLayout::rgba(), bounds);
    fillGrey(w.before, level);
    w.run(strength, 3.0, 3.0);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int c = 0; c < 4; ++c) {
                const double own = w.before.pixel(x, y)[c];
                const bool lastColumn = x == bounds.right - 1;
                const bool lastRow = y == bounds.bottom - 1;
                if (!lastColumn && !lastRow) {
                    EXPECT_EQ(double(w.image.pixel(x, y)[c]), own) << x << ", " << y;
                } else {
                    const double left = w.before.pixel(lastColumn ? x - 1 : x, y)[c];
                    const double up = w.before.pixel(x, lastRow ? y - 1 : y)[c];
                    const double diag = w.before.pixel(lastColumn ? x - 1 : x, lastRow ? y - 1 : y)[c];
                    const double fx = lastColumn ? 0.9 : 1.0, fy = lastRow ? 0.9 : 1.0;
                    const double expected =
                        fx * fy * own + (1 - fx) * fy * left + fx * (1 - fy) * up + (1 - fx) * (1 - fy) * diag;
                    EXPECT_NEAR(double(w.image.pixel(x, y)[c]), expected, 1.0) << x << ", " << y;
                }
            }
}

TEST(DetailEnhancement, ConstantTileDoesNotMove8)
{
    expectOnlyFarEdgesMixWithoutEdges<unsigned char>([](int, int) { return 143.0; }, kFullStrength);
}

TEST(DetailEnhancement, ConstantTileDoesNotMove16)
{
    expectOnlyFarEdgesMixWithoutEdges<unsigned short>([](int, int) { return 20000.0; }, kFullStrength);
}

TEST(DetailEnhancement, NoStrengthMovesNothingOnAnyImage)
{
    // Strength 0 leaves no gain: even noise only sees the far-edge mixing.
    expectOnlyFarEdgesMixWithoutEdges<unsigned char>(
        [](int x, int y) { return double((unsigned(x * 7919 + y * 104729) * 2654435761u) >> 24); }, 0.0f);
}

// The edge map compares luminance d pixels to either side, d being the
// larger factor rounded. On a ramp with a step it is raised over the 2d
// columns nearest the step, so only the two columns where the raise begins
// move (to the left) and the two where it ends (to the right). A strength
// small enough to leave the edge map unblurred makes the moves tiny;
// truncation turns each move to the left, down the ramp, into a one-level
// drop and hides the others.
TEST(DetailEnhancement, StepFollowsTheLargerFactor)
{
    struct Case
    {
        double sx, sy;
        std::set<int> moved; // columns, the step lying between 19 and 20
    };
    const Case cases[] = {
        {1.2, 1.0, {18, 19}}, {1.0, 1.49, {18, 19}}, {1.5, 1.5, {17, 18}},
        {2.5, 2.0, {16, 17}}, {1.1, 3.4, {16, 17}}, {0.4, 0.3, {}},
    };
    const Rect bounds(0, 0, 40, 9);
    for (const Case &c : cases) {
        Warped<unsigned char> w(PixelLayout::rgb(), bounds);
        fillGrey(w.before, [](int x, int) { return 2.0 * x + (x >= 20 ? 100.0 : 0.0); });
        w.run(3.0e-5f, c.sx, c.sy);
        std::set<int> moved;
        for (int x = 8; x < 32; ++x)
            if (w.image.pixel(x, 4)[0] != w.before.pixel(x, 4)[0]) {
                moved.insert(x);
                EXPECT_EQ(w.image.pixel(x, 4)[0] + 1, w.before.pixel(x, 4)[0]) << x;
            }
        EXPECT_EQ(moved, c.moved) << "factors " << c.sx << ", " << c.sy;
    }
}

TEST(DetailEnhancement, AllSamplesMoveTogetherAlphaIncluded)
{
    const Rect bounds(0, 0, 30, 30);
    Warped<unsigned short> w(PixelLayout::rgba(), bounds);
    fillGrey(w.before, [](int x, int y) { return (x - 15) * (x - 15) + (y - 12) * (y - 12) < 60 ? 30000.0 : 2000.0; });
    w.run(kFullStrength, 2.0, 2.0);
    int changed = 0;
    for (int y = 0; y < 29; ++y)
        for (int x = 0; x < 29; ++x) {
            const unsigned short *p = w.image.pixel(x, y);
            EXPECT_TRUE(p[0] == p[1] && p[1] == p[2] && p[2] == p[3]) << x << ", " << y;
            changed += p[3] != w.before.pixel(x, y)[3] ? 1 : 0;
        }
    EXPECT_GT(changed, 10);
}

// An opaque image stays opaque and flat areas keep their level exactly,
// however the warp moves its pixels.
template <typename T>
void expectOpaqueStaysOpaque()
{
    const int full = SampleTraits<T>::maxValue;
    Warped<T> w(PixelLayout::rgba(), Rect(0, 0, 48, 48));
    const Rect b = w.before.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            T *p = w.before.pixel(x, y);
            const bool inside = (x - 24) * (x - 24) + (y - 20) * (y - 20) < 120;
            p[0] = T(inside ? full * 9 / 10 : full / 10);
            p[1] = T(((x * 37 + y * 11) % 200) * full / 255);
            p[2] = T(full * 3 / 7);
            p[3] = T(full);
        }
    w.run(kFullStrength, 3.0, 3.0);
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            ASSERT_EQ(w.image.pixel(x, y)[3], full) << x << ", " << y;
            ASSERT_EQ(w.image.pixel(x, y)[2], full * 3 / 7) << x << ", " << y;
        }
}

TEST(DetailEnhancement, OpaqueStaysOpaqueAndFlatStaysFlat8) { expectOpaqueStaysOpaque<unsigned char>(); }
TEST(DetailEnhancement, OpaqueStaysOpaqueAndFlatStaysFlat16) { expectOpaqueStaysOpaque<unsigned short>(); }

TEST(DetailEnhancement, LargeDisplacementsStayInsideTheCopy)
{
    // Hard edges next to every side and an absurd strength: every read is
    // clamped into the copy (the sanitizer build checks the reads).
    const Rect bounds(7, -3, 31, 17);
    for (int size : {0, 1}) {
        Warped<unsigned char> w(PixelLayout::rgb(), size == 0 ? bounds : Rect(7, -3, 9, -1));
        fillGrey(w.before, [](int x, int y) { return ((x + y) % 4 < 2) ? 255.0 : 0.0; });
        w.run(500.0f, 8.0, 8.0);
        SUCCEED();
    }
}

// The in-place warp, which holds only the stripes in flight rather than a
// copy of the image as it was, gives exactly the copy's result: reaches of
// one to several stripes, a short last stripe, bounds off the origin, and a
// reach beyond the image's height.
template <typename T>
void expectInPlaceMatchesCopy()
{
    struct Case
    {
        const char *name;
        PixelLayout layout;
        Rect bounds;
        float strength;
        double factor;
        int pattern; // 0: noise, 1: smooth steps
    };
    const Case cases[] = {
        {"reach within a stripe", PixelLayout::rgb(), Rect(3, -37, 43, 600), kDefaultStrength, 4.0, 0},
        {"smooth steps", PixelLayout::rgba(), Rect(0, 0, 37, 700), kFullStrength, 2.0, 1},
        {"reach over three stripes", PixelLayout::rgb(), Rect(-5, 11, 29, 530), kFullStrength, 4.0, 0},
        {"reach over six stripes", PixelLayout::rgb(), Rect(0, 0, 21, 600), kFullStrength, 8.0, 0},
        {"one channel", PixelLayout::singleChannel(), Rect(0, 0, 33, 515), kFullStrength, 3.0, 0},
        {"reach beyond the image", PixelLayout::rgba(), Rect(0, 0, 25, 120), kFullStrength, 8.0, 0},
        {"two stripes", PixelLayout::rgb(), Rect(4, 4, 30, 40), kDefaultStrength, 2.0, 1},
    };
    const NeverAbort never;
    for (const Case &c : cases) {
        Image<T> copy(c.layout, c.bounds);
        if (c.pattern == 0)
            fillPattern(copy, SampleTraits<T>::maxValue, 7);
        else
            fillGrey(copy, [&](int x, int y) {
                return ((x / 6 + y / 9) % 3) * 0.45 * SampleTraits<T>::maxValue;
            });
        Image<T> expected(c.layout, c.bounds);
        expected.copyFrom(copy, c.bounds);
        enhanceDetail(copy, expected, c.strength, c.factor, c.factor, nullptr, never);
        Image<T> image(c.layout, c.bounds);
        image.copyFrom(copy, c.bounds);
        RecordingSink sink;
        enhanceDetailInPlace(image, c.strength, c.factor, c.factor, &sink, never);
        EXPECT_NE(samplesOf(expected), samplesOf(copy)) << c.name;
        EXPECT_EQ(samplesOf(image), samplesOf(expected)) << c.name;
        ASSERT_FALSE(sink.values.empty()) << c.name;
        EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end())) << c.name;
        EXPECT_EQ(sink.values.back(), 1.0) << c.name;
    }
}

TEST(DetailEnhancement, InPlaceGivesTheCopysResult8) { expectInPlaceMatchesCopy<unsigned char>(); }
TEST(DetailEnhancement, InPlaceGivesTheCopysResult16) { expectInPlaceMatchesCopy<unsigned short>(); }

// Three-sample pixels take vector paths (four positions at once, two
// neighbouring pixels from one load, a pixel's samples in one vector); the
// same colours with two samples more per pixel take the general loop. Both
// give every colour sample alike: near the edges and in the middle, in
// whole groups of four columns and in the columns left over.
template <typename T>
void expectVectorPathsMatchTheGeneralLoop()
{
    const Rect bounds(-3, 2, 58, 45);
    const PixelLayout wide(ColourModeRGB, 5, false);
    Image<T> rgb(PixelLayout::rgb(), bounds);
    fillPattern(rgb, SampleTraits<T>::maxValue, 11);
    Image<T> five(wide, bounds);
    fillPattern(five, SampleTraits<T>::maxValue, 5);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            std::copy(rgb.pixel(x, y), rgb.pixel(x, y) + 3, five.pixel(x, y));
    const NeverAbort never;
    for (const double factor : {2.0, 8.0}) {
        Image<T> fromRgb(PixelLayout::rgb(), bounds);
        Image<T> fromFive(wide, bounds);
        enhanceDetail(rgb, fromRgb, kFullStrength, factor, factor, nullptr, never);
        enhanceDetail(five, fromFive, kFullStrength, factor, factor, nullptr, never);
        int moved = 0;
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(fromRgb.pixel(x, y)[c], fromFive.pixel(x, y)[c]) << x << " " << y << " " << c;
                    moved += fromRgb.pixel(x, y)[c] != rgb.pixel(x, y)[c];
                }
        EXPECT_GT(moved, bounds.area()) << factor;
    }
}

TEST(DetailEnhancement, VectorPathsMatchTheGeneralLoop8) { expectVectorPathsMatchTheGeneralLoop<unsigned char>(); }
TEST(DetailEnhancement, VectorPathsMatchTheGeneralLoop16) { expectVectorPathsMatchTheGeneralLoop<unsigned short>(); }

TEST(DetailEnhancement, RefusesBadArgumentsBeforeChangingAnything)
{
    const Rect bounds(0, 0, 12, 12);
    Image<unsigned char> copy(PixelLayout::rgb(), bounds);
    Image<unsigned char> image(PixelLayout::rgb(), bounds);
    fillPattern(copy, 255, 2);
    fillPattern(image, 255, 9);
    const std::vector<unsigned char> before = samplesOf(image);
    const NeverAbort never;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char *name;
        float strength;
        double sx, sy;
    };
    const Case cases[] = {
        {"NaN strength", nan, 2.0, 2.0}, {"negative strength", -0.5f, 2.0, 2.0},
        {"zero factor", 0.4f, 0.0, 2.0}, {"negative factor", 0.4f, 2.0, -1.0},
        {"NaN factor", 0.4f, double(nan), 2.0}, {"infinite factor", 0.4f, 2.0, inf},
        {"impossible blur", 1.0e30f, 2.0, 2.0},
    };
    for (const Case &c : cases) {
        EXPECT_THROW(enhanceDetail(copy, image, c.strength, c.sx, c.sy, nullptr, never), std::invalid_argument)
            << c.name;
        EXPECT_EQ(samplesOf(image), before) << c.name;
    }
    EXPECT_THROW(enhanceDetail(image, image, 0.4f, 2.0, 2.0, nullptr, never), std::invalid_argument);
    Image<unsigned char> rgba(PixelLayout::rgba(), bounds);
    EXPECT_THROW(enhanceDetail(rgba, image, 0.4f, 2.0, 2.0, nullptr, never), std::invalid_argument);
    Image<unsigned char> narrow(PixelLayout::rgb(), Rect(0, 0, 1, 12));
    EXPECT_THROW(enhanceDetail(narrow, image, 0.4f, 2.0, 2.0, nullptr, never), std::invalid_argument);
    EXPECT_EQ(samplesOf(image), before);
}

// Questions: a row each and one more for the luminance (12 + 1), a row each
// for the edge map (12 + 2 margin), then the blur's lines.
TEST(DetailEnhancement, CancellationBeforeTheWarpLeavesTheImageUnchanged)
{
    const Rect bounds(0, 0, 16, 12);
    // Strengths giving a sigma on the direct path (below 0.5) and on the
    // recursive one.
    for (float strength : {0.1f, kFullStrength})
        for (int allowed : {0, 6, 13, 20, 28, 34}) {
            Image<unsigned char> copy(PixelLayout::rgb(), bounds);
            fillPattern(copy, 255, 4);
            Image<unsigned char> image(PixelLayout::rgb(), bounds);
            image.copyFrom(copy, bounds);
            const CountingAbort abort(allowed);
            EXPECT_THROW(enhanceDetail(copy, image, strength, 1.1, 1.1, nullptr, abort), RenderAbortException)
                << "strength " << strength << ", allowed " << allowed;
            EXPECT_EQ(samplesOf(image), samplesOf(copy));
        }
}

TEST(DetailEnhancement, ExhaustedMemoryLeavesTheImageUnchanged)
{
    const Rect bounds(0, 0, 10, 10);
    Image<unsigned char> copy(PixelLayout::rgb(), bounds);
    Image<unsigned char> image(PixelLayout::rgb(), bounds);
    fillPattern(copy, 255, 4);
    image.copyFrom(copy, bounds);
    const NeverAbort never;
    const FailingAllocations failing;
    try {
        enhanceDetail(copy, image, kDefaultStrength, 2.0, 2.0, nullptr, never);
        FAIL() << "no exception";
    } catch (const std::bad_alloc &e) {
        EXPECT_EQ(std::string(e.what()), "bad allocation");
    }
    EXPECT_EQ(samplesOf(image), samplesOf(copy));
}

TEST(DetailEnhancement, ProgressRunsThroughBothHalvesToOne)
{
    const Rect bounds(0, 0, 30, 20);
    Image<unsigned char> copy(PixelLayout::rgb(), bounds);
    Image<unsigned char> image(PixelLayout::rgb(), bounds);
    fillPattern(copy, 255, 4);
    image.copyFrom(copy, bounds);
    const NeverAbort never;
    RecordingSink sink;
    enhanceDetail(copy, image, kDefaultStrength, 2.0, 2.0, &sink, never);
    ASSERT_FALSE(sink.values.empty());
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));
    EXPECT_GT(sink.values.front(), 0.0);
    EXPECT_NE(std::find(sink.values.begin(), sink.values.end(), 0.5), sink.values.end());
    EXPECT_EQ(sink.values.back(), 1.0);
}

} // namespace
