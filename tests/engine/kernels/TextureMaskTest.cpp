// Texture mask: nothing on flat areas, ramps and single edges; texture on
// noise; the response floor; both depths alike; the same samples as whole
// gradient planes give; bad arguments, cancellation, memory and progress.
#include "engine/kernels/TextureMask.h"

#include "engine/kernels/GaussianBlur.h"
#include "engine/kernels/KernelFrame.h"

#include "KernelTestSupport.h"
#include "image/SampleMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

namespace {

// Patterns are written in 8-bit levels; 16-bit planes take 128 times them.
using Pattern = std::function<int(int x, int y)>;

template <typename T>
void fill(SingleChannelImage<T> &plane, const Pattern &pattern)
{
    // Level 255 becomes 255 * 128 = 32640 in a 16-bit plane, just under the 32768 that the
    // reference mask below divides by.
    const int factor = sizeof(T) == 1 ? 1 : 128;
    const Rect b = plane.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            plane.at(x, y) = T(pattern(x, y) * factor);
}

// Both counts start at 0, so a mask without samples and an all-zero mask give the same result.
struct MaskStats
{
    int largest = 0;
    int nonZero = 0;
};

// Takes in the whole bounds, border rows and columns too, so a stray sample on the rim also
// counts.
template <typename T>
MaskStats statsOf(const SingleChannelImage<T> &mask)
{
    MaskStats s;
    const Rect b = mask.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            s.largest = std::max(s.largest, int(mask.at(x, y)));
            s.nonZero += mask.at(x, y) != 0 ? 1 : 0;
        }
    return s;
}

template <typename T>
MaskStats maskOf(const Rect &bounds, const Pattern &pattern, float amount)
{
    SingleChannelImage<T> luminance(bounds);
    SingleChannelImage<T> mask(bounds);
    fill(luminance, pattern);
    // A marker the kernel has to overwrite: the tests that expect a mask of zeros would otherwise
    // pass on samples nobody wrote.
    mask.fill(T(77));
    const NeverAbort never;
    buildTextureMask(luminance, mask, amount, nullptr, never);
    return statsOf(mask);
}

// The name serves only the failure message; the pattern is called with plane coordinates, which
// need not start at 0.
struct NoTextureCase
{
    const char *name;
    Pattern pattern;
};

// Level noise from a hash of the position, the same at any origin offset.
int noise(int x, int y)
{
    // Negative coordinates turn into large unsigned values and the products wrap, both well
    // defined. The shift by 24 keeps the top eight bits of a 32-bit product, hence levels 0 to
    // 255.
    const unsigned h = (unsigned(x) * 73856093u) ^ (unsigned(y) * 19349663u);
    return int((h * 2654435761u) >> 24);
}

// A 3 x 3 tile repeated: every 3 x 3 window holds the same samples, so
// every interior pixel has the same response.
int tiled(int x, int y, int amplitude)
{
    // positiveModulo keeps the index in 0 to 2 left of and above the origin, where % would go
    // negative. Levels run from 40 to 40 + 3 * amplitude: up to 64 for amplitude 8, up to 112 for
    // 24.
    static const int tile[3][3] = {{0, 3, 1}, {2, 1, 0}, {3, 0, 2}};
    return 40 + amplitude * tile[positiveModulo(y, 3)][positiveModulo(x, 3)];
}

// Why these patterns must give zero, in the terms of wholePlaneMask below: on a flat area or a
// ramp the gradients are constant, so their covariances vanish. Across one straight edge they all
// point the same way, so the determinant vanishes too and only the negative trace term is left.
// Neither gives a positive response.
template <typename T>
void expectNoTexture()
{
    // The origin lies off (0, 0) and the ramps subtract it, to stay within 8 bits over these 40 x
    // 30 pixels: the horizontal one runs from 20 to 215, the vertical one from 10 to 184.
    const Rect bounds(10, -5, 50, 25);
    const NoTextureCase cases[] = {
        {"constant", [](int, int) { return 117; }},
        {"horizontal ramp", [](int x, int) { return 5 * (x - 10) + 20; }},
        {"vertical ramp", [](int, int y) { return 6 * (y + 5) + 10; }},
        {"diagonal ramp", [](int x, int y) { return 3 * (x - 10) + 2 * (y + 5) + 10; }},
        {"vertical edge", [](int x, int) { return x < 27 ? 30 : 220; }},
        {"horizontal edge", [](int, int y) { return y < 9 ? 250 : 5; }},
        {"diagonal staircase edge", [](int x, int y) { return x + y < 38 ? 20 : 200; }},
        {"soft edge", [](int x, int) { return 128 + int(100.0 * std::tanh((x - 29.5) / 2.0)); }},
        {"thin line", [](int, int y) { return y == 11 ? 255 : 0; }},
    };
    // By the reference's formula these amounts give k = 0.2476, 0.13 and 0.01. The last one holds
    // edges down the least, so it is the hardest case here.
    for (const NoTextureCase &c : cases)
        for (float amount : {0.01f, 0.5f, 1.0f}) {
            const MaskStats s = maskOf<T>(bounds, c.pattern, amount);
            EXPECT_EQ(s.nonZero, 0) << c.name << ", amount " << amount << ", largest " << s.largest;
        }
}

TEST(TextureMask, FlatAreasRampsAndSingleEdgesGiveNoTexture8) { expectNoTexture<unsigned char>(); }
TEST(TextureMask, FlatAreasRampsAndSingleEdgesGiveNoTexture16) { expectNoTexture<unsigned short>(); }

// The bounds are 60 x 50, so more than 1500 of the 3000 samples have to be non-zero.
template <typename T>
void expectTextureOnNoise()
{
    const Rect bounds(-7, 13, 53, 63);
    const MaskStats s = maskOf<T>(bounds, noise, 0.5f);
    EXPECT_GT(s.nonZero, bounds.area() / 2);
    EXPECT_GT(s.largest, SampleTraits<T>::maxValue / 4);
    EXPECT_LE(s.largest, SampleTraits<T>::maxValue);
}

TEST(TextureMask, NoiseIsTexture8) { expectTextureOnNoise<unsigned char>(); }
TEST(TextureMask, NoiseIsTexture16) { expectTextureOnNoise<unsigned short>(); }

TEST(TextureMask, TextureInsideAnEdgedRegionOnlyWhereTheNoiseIs)
{
    // Left half noise, right half flat: the mask stays on its side, apart
    // from the blur's reach.
    const Rect bounds(0, 0, 60, 40);
    SingleChannelImage<unsigned char> luminance(bounds);
    SingleChannelImage<unsigned char> mask(bounds);
    fill(luminance, [](int x, int y) { return x < 30 ? noise(x, y) : 90; });
    const NeverAbort never;
    buildTextureMask(luminance, mask, 0.5f, nullptr, never);
    int leftSum = 0;
    // Columns 25 to 44 are left unchecked: the gradients and the blur carry the noise some way
    // past column 30, and the flat side weakens the mask before it.
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 25; ++x)
            leftSum += mask.at(x, y);
        for (int x = 45; x < 60; ++x)
            EXPECT_EQ(mask.at(x, y), 0) << x << ", " << y;
    }
    // An average above 40 over the 25 x 40 samples on the noisy side.
    EXPECT_GT(leftSum, 25 * 40 * 40);
}

// A uniform texture weaker than the floor is measured against the floor, not
// against itself: its mask stays low, while a moderately stronger copy of
// the same texture comes out full inside the region.
TEST(TextureMask, WeakTextureIsMeasuredAgainstTheFloor)
{
    const Rect bounds(0, 0, 45, 45);
    // Leaves columns and rows 14 to 30. Nearer the rim the mirrored gradients change the response,
    // and the blur carries that inwards.
    const Rect inside = bounds.expanded(-14);
    // The response grows with the fourth power of the amplitude, so three times the amplitude
    // gives 81 times the response. By the reference's formulas it is about 0.0000019 for 8 and
    // 0.00015 for 24. With the floor of 0.05 the lower ramp is full at 0.00005: the first reaches
    // about 0.04 of full, some 9 of 255, the second is well past it.
    for (int amplitude : {8, 24}) {
        SingleChannelImage<unsigned char> luminance(bounds);
        SingleChannelImage<unsigned char> mask(bounds);
        fill(luminance, [amplitude](int x, int y) { return tiled(x, y, amplitude); });
        const NeverAbort never;
        buildTextureMask(luminance, mask, 0.5f, nullptr, never);
        for (int y = inside.top; y < inside.bottom; ++y)
            for (int x = inside.left; x < inside.right; ++x) {
                if (amplitude == 8)
                    EXPECT_LT(mask.at(x, y), 32) << x << ", " << y;
                else
                    // The float blur of a plane of ones lands a hair below 1,
                    // which truncates to 254.
                    EXPECT_GE(mask.at(x, y), 254) << x << ", " << y;
            }
    }
}

// The samples can't be compared for equality: level n counts as n / 255 in one depth and as 128 *
// n / 32768 = n / 256 in the other, and each mask is truncated to its own steps. The 16-bit mask
// is therefore brought to the 8-bit scale and allowed to differ by 2.
TEST(TextureMask, BothDepthsAgree)
{
    const Rect bounds(0, 0, 48, 40);
    SingleChannelImage<unsigned char> l8(bounds), m8(bounds);
    SingleChannelImage<unsigned short> l16(bounds), m16(bounds);
    fill(l8, noise);
    fill(l16, noise);
    const NeverAbort never;
    buildTextureMask(l8, m8, 0.5f, nullptr, never);
    buildTextureMask(l16, m16, 0.5f, nullptr, never);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 48; ++x)
            EXPECT_NEAR(double(m16.at(x, y)) / 32768.0 * 255.0, double(m8.at(x, y)), 2.0) << x << ", " << y;
}

TEST(TextureMask, RegionWithoutInteriorGetsAZeroMask)
{
    // Two pixels wide, two high, and a single one: taking one pixel off each side leaves nothing,
    // so no pixel has both neighbours for a gradient.
    for (const Rect &bounds : {Rect(0, 0, 2, 9), Rect(4, 4, 20, 6), Rect(0, 0, 1, 1)}) {
        SingleChannelImage<unsigned short> luminance(bounds);
        SingleChannelImage<unsigned short> mask(bounds);
        fill(luminance, noise);
        mask.fill(999);
        const NeverAbort never;
        RecordingSink sink;
        buildTextureMask(luminance, mask, 0.5f, &sink, never);
        EXPECT_EQ(statsOf(mask).nonZero, 0);
        ASSERT_FALSE(sink.values.empty());
        // The early way out has to finish the progress too, or a caller's bar would stay short of
        // its end.
        EXPECT_EQ(sink.values.back(), 1.0);
    }
}

TEST(TextureMask, RefusesBadArgumentsWithoutWriting)
{
    const Rect bounds(0, 0, 20, 20);
    SingleChannelImage<unsigned char> luminance(bounds);
    fill(luminance, noise);
    const NeverAbort never;

    // The same 20 x 20 size, one column to the right: equal width and height are not enough, the
    // bounds themselves must match.
    SingleChannelImage<unsigned char> shifted(Rect(1, 0, 21, 20));
    shifted.fill(5);
    EXPECT_THROW(buildTextureMask(luminance, shifted, 0.5f, nullptr, never), std::invalid_argument);
    EXPECT_EQ(statsOf(shifted).largest, 5);

    SingleChannelImage<unsigned char> mask(bounds);
    mask.fill(5);
    // NaN compares false with everything, so a check written as "below the minimum or above the
    // maximum" would let it through.
    for (float amount : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        EXPECT_THROW(buildTextureMask(luminance, mask, amount, nullptr, never), std::invalid_argument);
        EXPECT_EQ(statsOf(mask).largest, 5);
    }
}

TEST(TextureMask, CancellationLeavesTheMaskUnwritten)
{
    const Rect bounds(0, 0, 40, 40);
    SingleChannelImage<unsigned char> luminance(bounds);
    SingleChannelImage<unsigned char> mask(bounds);
    fill(luminance, noise);
    // Stops the work at different depths. Should it finish before the abort takes effect, the
    // expected throw is missing, so these numbers and the size of the region belong together.
    for (int allowed : {0, 10, 60}) {
        mask.fill(9);
        const CountingAbort abort(allowed);
        EXPECT_THROW(buildTextureMask(luminance, mask, 0.5f, nullptr, abort), RenderAbortException) << allowed;
        EXPECT_EQ(statsOf(mask).largest, 9);
    }
}

TEST(TextureMask, ExhaustedMemoryIsReported)
{
    const Rect bounds(0, 0, 16, 16);
    SingleChannelImage<unsigned char> luminance(bounds);
    SingleChannelImage<unsigned char> mask(bounds);
    fill(luminance, noise);
    const NeverAbort never;
    // Declared after the planes are made and filled, because those need memory themselves.
    const FailingAllocations failing;
    try {
        buildTextureMask(luminance, mask, 0.5f, nullptr, never);
        FAIL() << "no exception";
    } catch (const std::bad_alloc &e) {
        // The text is held as well as the type, since the message of a plain std::bad_alloc is up
        // to the standard library.
        EXPECT_EQ(std::string(e.what()), "bad allocation");
    }
}

TEST(TextureMask, ProgressRisesToOne)
{
    const Rect bounds(0, 0, 40, 30);
    SingleChannelImage<unsigned char> luminance(bounds);
    SingleChannelImage<unsigned char> mask(bounds);
    fill(luminance, noise);
    const NeverAbort never;
    RecordingSink sink;
    buildTextureMask(luminance, mask, 0.5f, &sink, never);
    ASSERT_FALSE(sink.values.empty());
    // Repeated values are allowed, a step back is not.
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));
    EXPECT_GE(sink.values.front(), 0.0);
    EXPECT_EQ(sink.values.back(), 1.0);
}

} // namespace

namespace {

// The mask made the plain way, with whole planes of the x and y gradients
// and their borders mirrored, to hold the mask's samples to.
template <typename T>
void wholePlaneMask(const SingleChannelImage<T> &luminance, SingleChannelImage<T> &mask, float amount)
{
    const Rect b = luminance.bounds();
    // The pixels that have a neighbour on every side; the rim gets its values from mirrorBorders.
    const Rect in = b.expanded(-1);
    const float scale = sizeof(T) == 1 ? 1.0f / 255.0f : 1.0f / 32768.0f;
    // Amount 0 gives k = 0.25, 0.5 gives 0.13 and 1 gives 0.01. A determinant is at most a quarter
    // of the squared trace, so at 0.25 no response could be positive; a smaller k lets more
    // texture through.
    const float k = -0.24f * amount + 0.25f;
    SingleChannelImage<float> gx(b), gy(b), response(b);
    for (int y = in.top; y < in.bottom; ++y)
        for (int x = in.left; x < in.right; ++x) {
            gx.at(x, y) = float(int(luminance.at(x + 1, y)) - int(luminance.at(x - 1, y))) * scale;
            gy.at(x, y) = float(int(luminance.at(x, y + 1)) - int(luminance.at(x, y - 1))) * scale;
        }
    // Has to come before the 3 x 3 sums: those of the outermost interior pixels read the rim,
    // which the loop above leaves unset.
    mirrorBorders(gx, in);
    mirrorBorders(gy, in);
    // The floor. Starting from 0, a faint uniform texture would be its own largest response and be
    // judged against itself.
    float largest = 0.05f;
    // The mean of p * q over 3 x 3 pixels, each column summed first. Float addition depends on its
    // order, and the results are compared exactly, so regrouping the terms could change a sample.
    const auto box = [&](const SingleChannelImage<float> &p, const SingleChannelImage<float> &q, int x, int y) {
        float across[3];
        for (int i = 0; i < 3; ++i) {
            const int c = x - 1 + i;
            across[i] = p.at(c, y - 1) * q.at(c, y - 1) + p.at(c, y) * q.at(c, y) + p.at(c, y + 1) * q.at(c, y + 1);
        }
        return (across[0] + across[1] + across[2]) * 0.11111111f;
    };
    const auto mean = [&](const SingleChannelImage<float> &p, int x, int y) {
        float across[3];
        for (int i = 0; i < 3; ++i)
            across[i] = p.at(x - 1 + i, y - 1) + p.at(x - 1 + i, y) + p.at(x - 1 + i, y + 1);
        return (across[0] + across[1] + across[2]) * 0.11111111f;
    };
    for (int y = in.top; y < in.bottom; ++y)
        for (int x = in.left; x < in.right; ++x) {
            const float mx = mean(gx, x, y), my = mean(gy, x, y);
            // Covariances: the mean of the products less the product of the means. Gradients that
            // are the same all over the window cancel out here.
            const float jxx = box(gx, gx, x, y) - mx * mx;
            const float jyy = box(gy, gy, x, y) - my * my;
            const float jxy = box(gx, gy, x, y) - mx * my;
            const float trace = jxx + jyy;
            // Determinant less k times the squared trace: positive only when the gradients vary in
            // two directions. With variation along x alone, jyy and jxy are 0 and v = -k * jxx *
            // jxx.
            const float v = (jxx * jyy - jxy * jxy) - k * (trace * trace);
            response.at(x, y) = v;
            largest = std::max(largest, v);
        }
    mirrorBorders(response, in);
    // A second pass, as the thresholds need the largest response of the whole interior. Each pixel
    // reads only itself, so writing back in place is fine.
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            const float r = response.at(x, y);
            const float lo = r < 0.0f ? 0.0f : (r >= 0.001f * largest ? 1.0f : r / (0.001f * largest));
            const float hi = r < 0.4f * largest ? 0.0f
                                                : (r >= 0.5f * largest ? 1.0f
                                                                       : (r - 0.4f * largest) /
                                                                             (0.5f * largest - 0.4f * largest));
            // A band, not a threshold: strong responses drop out again. With largest = 0.05, a
            // response of 0.00002 gives 0.4, 0.001 gives 1, 0.0225 gives 1 - 0.5 = 0.5, and
            // anything from 0.025 up gives 0.
            response.at(x, y) = lo - hi;
        }
    const NeverAbort never;
    ASSERT_EQ(gaussianBlur(response, 2.0, never, true, nullptr, 0.0, 1.0), BFResult::Success);
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            const float v = response.at(x, y);
            // Clamped to 0 and 1, with NaN falling to 0 as well, then truncated rather than
            // rounded; the comparison is exact, so rounding here would show.
            mask.at(x, y) = T((v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f) * float(SampleTraits<T>::maxValue));
        }
}

template <typename T>
void expectWholePlaneSamples()
{
    // Noise with a hard edge through it, on odd shapes: three by three, one
    // interior row or column, an origin off (0, 0).
    const Pattern edged = [](int x, int y) { return x + y > 20 ? noise(x, y) : noise(x, y) / 4 + 200; };
    for (const Rect &bounds : {Rect(0, 0, 3, 3), Rect(-5, 7, -2, 40), Rect(2, 3, 63, 6), Rect(-9, -4, 88, 71)}) {
        SingleChannelImage<T> luminance(bounds);
        fill(luminance, edged);
        SingleChannelImage<T> mask(bounds), expected(bounds);
        const NeverAbort never;
        buildTextureMask(luminance, mask, 0.5f, nullptr, never);
        // The reference calls gaussianBlur and mirrorBorders itself, so a change to either moves
        // the expected samples too.
        wholePlaneMask(luminance, expected, 0.5f);
        for (int y = bounds.top; y < bounds.bottom; ++y)
            for (int x = bounds.left; x < bounds.right; ++x)
                ASSERT_EQ(int(mask.at(x, y)), int(expected.at(x, y)))
                    << "at (" << x << ", " << y << ") of " << bounds.width() << " x " << bounds.height();
    }
}

} // namespace

TEST(TextureMask, RowByRowGradientsGiveTheWholePlaneSamples8) { expectWholePlaneSamples<unsigned char>(); }
TEST(TextureMask, RowByRowGradientsGiveTheWholePlaneSamples16) { expectWholePlaneSamples<unsigned short>(); }
