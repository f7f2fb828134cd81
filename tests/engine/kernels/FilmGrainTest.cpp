// Film grain: seamless across bands, bounded by its amplitude, the amount,
// zoom and resolution rules, alpha and clamping, cancellation and progress.
#include "TestSupport.h"

#include "engine/kernels/FBMFieldFast.h"
#include "engine/kernels/FilmGrain.h"
#include "engine/kernels/AbortTester.h"
#include "image/ProgressUpdateSink.h"
#include "image/SampleMath.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

// Mid-range samples that depend on the absolute position only, so that two
// overlapping bands start out equal where they overlap.
template <typename T>
void fillPattern(Image<T> &img)
{
    const int max = SampleTraits<T>::maxValue;
    const Rect b = img.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            T *p = img.pixel(x, y);
            for (int c = 0; c < img.layout.totalChannels; ++c) {
                // The sum is formed in int before the cast, so positions must stay small enough
                // for it. The farthest band used here ends at pixel (100012, 10003), which gives
                // 1839599215, still below 2^31. Negative sums convert modulo 2^32.
                const std::uint32_t h = std::uint32_t(x * 7919 + y * 104729 + c * 31) * 2654435761u;
                // Values run from max / 4 to max / 4 + max / 2 - 1, so 63 to 189 in 8 bits.
                // Full-strength grain of 25.5 then never reaches 0 or 255, and clamping cannot
                // hide a difference.
                p[c] = T(max / 4 + int(h >> 8) % (max / 2));
            }
        }
}

// Snapshot taken before addGrain, which works in place. It has the source's layout and bounds, so
// both images can be indexed with the same absolute coordinates.
template <typename T>
struct Copy
{
    explicit Copy(const Image<T> &src) : image(src.layout, src.bounds()) { image.copyFrom(src, src.bounds()); }
    Image<T> image;
};

// Compares whole pixel rows, alpha included where the layout has it. The area must lie inside both
// images; an empty area compares equal, so callers need one that really overlaps.
template <typename T>
bool sameSamples(const Image<T> &a, const Image<T> &b, const Rect &area)
{
    for (int y = area.top; y < area.bottom; ++y)
        if (!std::equal(a.pixel(area.left, y), a.pixel(area.right, y), b.pixel(area.left, y)))
            return false;
    return true;
}

// Largest |after - before| over the colour samples.
template <typename T>
int largestChange(const Image<T> &before, const Image<T> &after)
{
    int largest = 0;
    // Only the bounds of the first image are walked, so the second must cover them. Alpha is left
    // out because the loop stops at colourChannels.
    const Rect b = before.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            for (int c = 0; c < before.layout.colourChannels; ++c)
                largest = std::max(largest, std::abs(int(after.pixel(x, y)[c]) - int(before.pixel(x, y)[c])));
    return largest;
}

// Aborts once a number of rows has begun.
class AbortAfterRows : public AbortTester
{
public:
    explicit AbortAfterRows(int rows) : remaining(rows) {}
    // Each poll uses up one permit: with 5, five calls return false and the sixth returns true.
    // The interface makes the method const, hence the mutable counter.
    bool isAborted() const override { return remaining-- <= 0; }
    mutable int remaining;
};

const NeverAbort neverAbort;

template <typename T>
class FilmGrainTyped : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
// Each typed test runs once with 8-bit and once with 16-bit samples, so limits inside are derived
// from SampleTraits rather than written as literals.
TYPED_TEST_SUITE(FilmGrainTyped, SampleTypes);

} // namespace

// Grain depends on the absolute position and the seed only, so bands and
// tiles that overlap in output coordinates agree there.
TYPED_TEST(FilmGrainTyped, OverlappingBandsReceiveIdenticalGrain)
{
    using T = TypeParam;
    for (const int seed : {0, 987654321, INT_MAX, INT_MIN}) {
        Image<T> a(PixelLayout::rgb(), Rect(-64, -32, 160, 120));
        // The two bands share the area (40, 50) to (160, 120). It starts at a different column and
        // row offset in each, so grain counted from a band's own corner would not match.
        Image<T> b(PixelLayout::rgb(), Rect(40, 50, 260, 200));
        fillPattern(a);
        fillPattern(b);
        const Copy<T> before(a);
        addGrain(a, 240.0f, 0.6f, 1.0, seed, nullptr, neverAbort);
        addGrain(b, 240.0f, 0.6f, 1.0, seed, nullptr, neverAbort);
        EXPECT_TRUE(sameSamples(a, b, a.bounds().intersected(b.bounds()))) << seed;
        // Without this check, an addGrain that did nothing would also pass the comparison above.
        EXPECT_GT(largestChange(before.image, a), 0) << seed;
    }
}

// a = min(zoom, 1) * 0.001 * amount * 100 * full scale; rounding adds up to
// a half on top.
TYPED_TEST(FilmGrainTyped, ChangesStayWithinAmplitudeAndWeakenBelowZoomOne)
{
    using T = TypeParam;
    const float full = float(SampleTraits<T>::maxValue);
    // The zoom is 1 / inverseZoom. For 8 bits at amount 1 the amplitudes are 25.5, 12.75 and
    // 6.375.
    const struct {
        double inverseZoom;
        float amplitude;
    } cases[] = {{1.0, 0.1f * full}, {2.0, 0.05f * full}, {4.0, 0.025f * full}};
    for (const auto &c : cases) {
        Image<T> img(PixelLayout::rgb(), Rect(0, 0, 200, 150));
        fillPattern(img);
        const Copy<T> before(img);
        addGrain(img, 300.0f, 1.0f, c.inverseZoom, 77, nullptr, neverAbort);
        const int change = largestChange(before.image, img);
        // The half covers rounding: a grain of +25.5 on sample s gives s + 26 after adding 0.5 and
        // truncating, which is exactly 25.5 + 0.5.
        EXPECT_LE(double(change), double(c.amplitude) + 0.5) << c.inverseZoom;
        // The octave sum comes near the clip somewhere in a band this size.
        EXPECT_GE(double(change), 0.75 * double(c.amplitude)) << c.inverseZoom;
    }
}

TYPED_TEST(FilmGrainTyped, ZoomAboveOneDoesNotStrengthenGrain)
{
    using T = TypeParam;
    Image<T> atOne(PixelLayout::rgb(), Rect(10, 20, 130, 100));
    Image<T> enlargedView(PixelLayout::rgb(), Rect(10, 20, 130, 100));
    fillPattern(atOne);
    fillPattern(enlargedView);
    addGrain(atOne, 300.0f, 0.5f, 1.0, 5, nullptr, neverAbort);
    // An inverse zoom of 0.25 means zoom 4, which min(zoom, 1) cuts back to 1. The samples must
    // match exactly, so neither the strength nor the cell size may follow the enlargement.
    addGrain(enlargedView, 300.0f, 0.5f, 0.25, 5, nullptr, neverAbort);
    EXPECT_TRUE(sameSamples(atOne, enlargedView, atOne.bounds()));
}

// Amount 0.01 at zoom 1 gives a = 0.255: s + grain + 0.5 stays within
// [s + 0.245, s + 0.755], which truncates back to s.
TEST(FilmGrain, SmallestAmountLeavesEightBitSamplesAlone)
{
    Image<unsigned char> img(PixelLayout::rgba(), Rect(0, 0, 300, 200));
    fillPattern(img);
    const Copy<unsigned char> before(img);
    addGrain(img, 300.0f, 0.01f, 1.0, 12345, nullptr, neverAbort);
    EXPECT_TRUE(sameSamples(before.image, img, img.bounds()));
}

// The grain is the clipped field value added to every colour sample, with
// cells of 1.5 pixels up to 100 ppi and 3 pixels from 300 ppi.
TEST(FilmGrain, MatchesTheClippedFieldAtResolutionLimits)
{
    // At 200 ppi, halfway between the limits, the cell is halfway too: 1.5 + (200 - 100) / 200 *
    // 1.5 = 2.25. The values 50 and 1200 check that the size stays fixed outside the limits.
    const struct {
        float resolution;
        float cell;
    } cases[] = {{50.0f, 1.5f}, {100.0f, 1.5f}, {200.0f, 2.25f}, {300.0f, 3.0f}, {1200.0f, 3.0f}};
    for (const auto &c : cases) {
        Image<unsigned short> img(PixelLayout::rgb(), Rect(100, 200, 164, 232));
        fillPattern(img);
        const Copy<unsigned short> before(img);
        addGrain(img, c.resolution, 1.0f, 1.0, 2718, nullptr, neverAbort);
        // Amount 1 at zoom 1 gives a tenth of the 16-bit full scale, which is 32768 and not 65535.
        const float a = 3276.8f;
        const FBMFieldFast field(2718, a, c.cell);
        for (int y = 200; y < 232; ++y)
            for (int x = 100; x < 164; ++x) {
                const float g = std::max(-a, std::min(a, field.fractalValue(x, y)));
                for (int ch = 0; ch < 3; ++ch) {
                    // The sum is rounded to float first and the half is added in double. Exact
                    // equality is asserted, so this order of precisions has to match the kernel's.
                    const double v = double(float(before.image.pixel(x, y)[ch]) + g) + 0.5;
                    ASSERT_EQ(img.pixel(x, y)[ch], (unsigned short)std::max(0.0, std::min(32768.0, v)))
                        << c.resolution << " at " << x << "," << y;
                }
            }
    }
}

// Columns are grained in groups; bands of any width and origin, negative
// and far from the origin included, get exactly the field's value at every
// pixel, the columns of a last partial group too.
TEST(FilmGrain, AnyBandWidthAndOriginMatchesTheField)
{
    // The widths are 1, 3, 5, 7, 9 and 13. All are odd, so groups of two, four or eight columns
    // always leave a remainder.
    const Rect bands[] = {Rect(-7, -3, -6, 5),      Rect(-5, 10, -2, 14),     Rect(3, -20, 8, -11),
                          Rect(1001, 7, 1008, 12),  Rect(-4099, 0, -4090, 3), Rect(100000, 10000, 100013, 10004)};
    const float a = 25.5f;
    for (const Rect &band : bands) {
        Image<unsigned char> img(PixelLayout::rgb(), band);
        fillPattern(img);
        const Copy<unsigned char> before(img);
        addGrain(img, 300.0f, 1.0f, 1.0, -12345, nullptr, neverAbort);
        // The field gets the same seed, the 8-bit amplitude 0.1 * 255 and the 3 pixel cell that
        // belongs to 300 ppi. Any of these differing from the call above would break the match.
        const FBMFieldFast field(-12345, a, 3.0f);
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x) {
                const float g = std::max(-a, std::min(a, field.fractalValue(x, y)));
                for (int ch = 0; ch < 3; ++ch) {
                    const double v = double(float(before.image.pixel(x, y)[ch]) + g) + 0.5;
                    ASSERT_EQ(img.pixel(x, y)[ch], (unsigned char)std::max(0.0, std::min(255.0, v)))
                        << band.left << "," << band.top << " at " << x << "," << y;
                }
            }
    }
}

TYPED_TEST(FilmGrainTyped, ClampsAtBlackAndFullScale)
{
    using T = TypeParam;
    const int full = SampleTraits<T>::maxValue;
    // A flat image at either limit sends part of the grain out of range, which the random
    // mid-range pattern never does.
    for (const int level : {0, full}) {
        Image<T> img(PixelLayout::rgb(), Rect(0, 0, 120, 80));
        img.fill(T(level));
        addGrain(img, 300.0f, 1.0f, 1.0, 99, nullptr, neverAbort);
        int low = full, high = 0;
        for (int y = 0; y < 80; ++y)
            for (int i = 0; i < 120 * 3; ++i) {
                low = std::min(low, int(img.row(y)[i]));
                high = std::max(high, int(img.row(y)[i]));
            }
        EXPECT_GE(low, 0);
        // This matters for 16 bits, where the type can hold more than full scale: an unclamped
        // -3276 would wrap to 62260, above 32768.
        EXPECT_LE(high, full);
        // Grain pointing out of the range is lost in the clamp, but the other half must still
        // show: black has to rise somewhere and full scale has to fall somewhere.
        if (level == 0)
            EXPECT_GT(high, 0);
        else
            EXPECT_LT(low, full);
    }
}

// Monochrome grain: grey stays grey; the alpha sample is never touched.
TYPED_TEST(FilmGrainTyped, MonochromeAndAlphaUntouched)
{
    using T = TypeParam;
    Image<T> img(PixelLayout::rgba(), Rect(0, 0, 90, 70));
    fillPattern(img);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            T *p = img.pixel(x, y);
            // Equal colour samples stay equal only if one grain value per pixel is added to all
            // three. The fourth sample keeps its own pattern value, so a change to it would be
            // noticed.
            p[1] = p[0];
            p[2] = p[0];
        }
    const Copy<T> before(img);
    addGrain(img, 300.0f, 1.0f, 1.0, 4, nullptr, neverAbort);
    for (int y = 0; y < 70; ++y)
        for (int x = 0; x < 90; ++x) {
            const T *p = img.pixel(x, y);
            ASSERT_EQ(p[1], p[0]);
            ASSERT_EQ(p[2], p[0]);
            ASSERT_EQ(p[3], before.image.pixel(x, y)[3]);
        }
    EXPECT_GT(largestChange(before.image, img), 0);
}

TEST(FilmGrain, OtherSeedOtherGrain)
{
    Image<unsigned char> a(PixelLayout::rgb(), Rect(0, 0, 64, 64));
    Image<unsigned char> b(PixelLayout::rgb(), Rect(0, 0, 64, 64));
    fillPattern(a);
    fillPattern(b);
    addGrain(a, 300.0f, 1.0f, 1.0, 1, nullptr, neverAbort);
    addGrain(b, 300.0f, 1.0f, 1.0, 2, nullptr, neverAbort);
    EXPECT_FALSE(sameSamples(a, b, a.bounds()));
}

TEST(FilmGrain, NoStrengthLeavesTheImageAlone)
{
    // NaN fails every ordered comparison, so a test for amount <= 0 alone would let it through. It
    // has to count as no strength as well.
    for (const float amount : {0.0f, -1.0f, NAN}) {
        Image<unsigned short> img(PixelLayout::rgb(), Rect(0, 0, 40, 30));
        fillPattern(img);
        const Copy<unsigned short> before(img);
        addGrain(img, 300.0f, amount, 1.0, 1, nullptr, neverAbort);
        EXPECT_TRUE(sameSamples(before.image, img, img.bounds())) << amount;
    }
}

TEST(FilmGrain, ReportsEveryRowAndStopsOnAbort)
{
    Image<unsigned char> img(PixelLayout::rgb(), Rect(0, 0, 50, 40));
    fillPattern(img);
    RecordingSink sink;
    addGrain(img, 300.0f, 1.0f, 1.0, 3, &sink, neverAbort);
    // One report follows each finished row: (row + 1) / 40, from 0.025 up to 1.
    ASSERT_EQ(sink.values.size(), 40u);
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
    EXPECT_DOUBLE_EQ(sink.values.front(), 1.0 / 40.0);
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));

    RecordingSink partial;
    AbortAfterRows tester(5);
    // The first call has already grained this image, so the pattern is restored before the
    // snapshot is taken.
    fillPattern(img);
    const Copy<unsigned char> before(img);
    EXPECT_THROW(addGrain(img, 300.0f, 1.0f, 1.0, 3, &partial, tester), RenderAbortException);
    EXPECT_EQ(partial.values.size(), 5u);
    // Rows 0 to 4 were allowed and may have changed. The sixth poll throws before row 5 is
    // written, so everything from there down must still be the pattern.
    EXPECT_TRUE(sameSamples(before.image, img, Rect(0, 5, 50, 40)));
}
