// Bilateral filter: agreement with a direct per-pixel reference (mirroring,
// intensity, weights), alpha, in-place use, cancellation and the window.
#include "engine/kernels/BilateralFilter.h"

#include "engine/kernels/KernelFrame.h"
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

namespace {

// The filter's definition evaluated pixel by pixel straight from the source,
// with every mirrored position computed on the spot.
template <typename T>
void referenceBilateral(Image<T> &destination, const Image<T> &source, const Rect &area, double spatialSigma,
                        double rangeSigma)
{
    // Full scale of a 16-bit sample is 32768 here, not 65535, so larger values can occur in the
    // type and are clamped where intensities are formed.
    const int maxValue = sizeof(T) == 1 ? 255 : 32768;
    // The window reaches the spatial sigma rounded up to either side, so its width is odd and has
    // a centre pixel: 1.25 gives 2 * 2 + 1 = 5, and 2.5 gives 7.
    const int K = 2 * int(std::ceil(spatialSigma)) + 1;
    const int r = K / 2;
    const double rangeFactor = 1.0 / (2.0 * rangeSigma * rangeSigma);
    const double spatialFactor = 1.0 / (2.0 * spatialSigma * spatialSigma);
    const Rect sb = source.bounds();
    const PixelLayout &layout = source.layout;
    const int n = layout.colourChannels;
    // Takes coordinates outside the source too. They are folded back into its bounds one axis at a
    // time, so windows at the border need no special case.
    auto at = [&](int x, int y) {
        return source.pixel(mirrorIndex(x, sb.left, sb.right), mirrorIndex(y, sb.top, sb.bottom));
    };
    // One number per pixel decides the range weight: the first sample for grey, otherwise the mean
    // of the colour samples, truncated. Alpha stays out of it, since n counts colour channels
    // only.
    auto intensity = [&](const T *p) {
        if (layout.colourMode == ColourModeGrey)
            return std::min(int(p[0]), maxValue);
        long sum = 0;
        for (int c = 0; c < n; ++c)
            sum += p[c];
        return std::min(int(sum / n), maxValue);
    };
    // Results gather in a separate image, so no window reads a pixel that is already filtered,
    // even if destination and source are the same. Starting from the destination's own content
    // lets pixels skipped below keep what they had.
    Image<T> result(layout, area);
    result.copyFrom(destination, area);
    for (int x = area.left; x < area.right; ++x)
        for (int y = area.top; y < area.bottom; ++y) {
            const T *centre = at(x, y);
            // A transparent centre is left alone. Its own weight would be 0, and with a wholly
            // transparent window the sum would be 0 too and could not be inverted.
            if (layout.hasAlpha && centre[n] == 0)
                continue;
            const int c0 = intensity(centre);
            std::vector<double> w(std::size_t(K * K));
            double sum = 0.0;
            for (int j = 0; j < K; ++j)
                for (int i = 0; i < K; ++i) {
                    const T *p = at(x - r + i, y - r + j);
                    const int d = std::abs(intensity(p) - c0);
                    // The square fits an int: the largest difference is 32768, whose square is
                    // 2^30.
                    double range = d == 0 ? 1.0 : std::exp(-rangeFactor * double(d * d));
                    if (layout.hasAlpha && p[n] == 0)
                        range = 0.0;
                    const int d2 = (r - i) * (r - i) + (r - j) * (r - j);
                    const double spatial = d2 == 0 ? 1.0 : std::exp(-double(d2) * spatialFactor);
                    w[std::size_t(i + j * K)] = spatial * range;
                    sum += w[std::size_t(i + j * K)];
                }
            // The sum is at least 1, because the centre pixel is not transparent here and
            // contributes exactly 1 * 1.
            const double inverse = 1.0 / sum;
            for (double &v : w)
                v *= inverse;
            // All colour channels share the weights found from the intensity, so an edge is kept
            // at the same place in each of them.
            for (int c = 0; c < n; ++c) {
                double v = 0.0;
                for (int j = 0; j < K; ++j)
                    for (int i = 0; i < K; ++i)
                        v += double(at(x - r + i, y - r + j)[c]) * w[std::size_t(i + j * K)];
                // The conversion truncates instead of rounding: a sum of 99.9999 becomes 99. Exact
                // comparison with the filter depends on this.
                result.pixel(x, y)[c] = T(v);
            }
            if (layout.hasAlpha)
                result.pixel(x, y)[n] = centre[n];
        }
    destination.copyFrom(result, area);
}

template <typename T>
BilateralFilter<T> filterWith(double spatialSigma, double rangeSigma)
{
    // The sigmas go in before the table is built, because the table's entries depend on the range
    // sigma.
    BilateralFilter<T> f;
    f.setSigmas(spatialSigma, rangeSigma);
    f.buildRangeTable();
    return f;
}

} // namespace

TEST(BilateralFilter, WindowAndRangeTable)
{
    // The sigmas of JPEG repair amounts 18, 19 and 25.
    EXPECT_EQ(filterWith<unsigned char>(0.984, 5).windowSize, 3);
    // 1.022 rounds up to 2 and gives 5 pixels, while 0.984 above rounds up to 1 and gives 3.
    BilateralFilter<unsigned char> f = filterWith<unsigned char>(1.022, 6);
    EXPECT_EQ(f.windowSize, 5);
    EXPECT_EQ(f.windowRadius, 2);
    EXPECT_EQ(f.windowArea, 25);
    EXPECT_EQ(filterWith<unsigned short>(1.25, 804).windowSize, 5);
    EXPECT_DOUBLE_EQ(f.rangeTable[0], 1.0);
    // Entry d holds exp(-d * d / (2 * sigma * sigma)); with sigma 6 the divisor is 72.
    EXPECT_DOUBLE_EQ(f.rangeTable[3], std::exp(-9.0 / 72.0));
    // One entry for each possible difference, zero and full scale included: 0 to 255, and 0 to
    // 32768.
    EXPECT_EQ(BilateralFilter<unsigned char>::rangeTableSize, 256);
    EXPECT_EQ(BilateralFilter<unsigned short>::rangeTableSize, 32769);
    BilateralFilter<unsigned short> g = filterWith<unsigned short>(0.5, 3213);
    // Even the largest difference keeps a weight above zero: 32768 / 3213 is about 10.2, which
    // gives roughly exp(-52).
    EXPECT_GT(g.rangeTable[32768], 0.0);
    EXPECT_THROW(f.setSigmas(-1.0, 5.0), std::invalid_argument);
    EXPECT_THROW(f.setSigmas(1.0, std::nan("")), std::invalid_argument);
}

TEST(BilateralFilter, MatchesThePerPixelReference)
{
    struct Case
    {
        PixelLayout layout;
        double spatial;
        double range;
        Rect bounds;
        Rect area;
    };
    // The cases include bounds off the origin with a smaller area, a window of 7 over an image 5
    // wide, and a single column, where every horizontal neighbour is mirrored onto the same pixel.
    const Case cases[] = {
        {PixelLayout::rgb(), 1.25, 7, Rect(0, 0, 17, 13), Rect(0, 0, 17, 13)},
        {PixelLayout::rgb(), 0.5, 25, Rect(-3, 2, 12, 11), Rect(0, 4, 9, 10)},
        {PixelLayout(ColourModeGrey, 1, false), 1.1, 12, Rect(0, 0, 9, 9), Rect(0, 0, 9, 9)},
        {PixelLayout(ColourModeLab, 3, false), 2.5, 40, Rect(0, 0, 5, 8), Rect(0, 0, 5, 8)},
        {PixelLayout::rgb(), 1.25, 20, Rect(0, 0, 1, 6), Rect(0, 0, 1, 6)}, // one pixel wide
    };
    for (const Case &c : cases) {
        Image<unsigned char> source(c.layout, c.bounds);
        fillPattern(source, 255, 9);
        // Smooth gradients with a few jumps, so that weights vary.
        for (int y = c.bounds.top; y < c.bounds.bottom; ++y)
            for (int x = c.bounds.left; x < c.bounds.right; ++x)
                for (int s = 0; s < c.layout.totalChannels; ++s)
                    source.pixel(x, y)[s] = (unsigned char)(source.pixel(x, y)[s] % 24 + (x > 4 ? 150 : 60));
        Image<unsigned char> destination(c.layout, c.bounds);
        destination.fill(0);
        destination.copyFrom(source, c.bounds);
        // Both images start as the source, so the comparison also shows that nothing outside the
        // area was written.
        Image<unsigned char> expected(c.layout, c.bounds);
        expected.copyFrom(source, c.bounds);

        BilateralFilter<unsigned char> f = filterWith<unsigned char>(c.spatial, c.range);
        f.apply(destination, source, c.area, NeverAbort(), nullptr, 0, 1);
        referenceBilateral(expected, source, c.area, c.spatial, c.range);
        EXPECT_EQ(samplesOf(destination), samplesOf(expected)) << c.spatial << " " << c.bounds.width();
    }

    Image<unsigned short> source16(PixelLayout::rgb(), Rect(0, 0, 11, 10));
    fillPattern(source16, 32768, 4);
    Image<unsigned short> expected16(PixelLayout::rgb(), source16.bounds());
    // The copy must be taken before the filter runs, since that overwrites source16.
    expected16.copyFrom(source16, source16.bounds());
    BilateralFilter<unsigned short> f16 = filterWith<unsigned short>(1.25, 3213);
    f16.apply(source16, source16, source16.bounds(), NeverAbort(), nullptr, 0, 1); // in place
    referenceBilateral(expected16, Image<unsigned short>(expected16, expected16.bounds()), expected16.bounds(), 1.25,
                       3213);
    EXPECT_EQ(samplesOf(source16), samplesOf(expected16));
}

TEST(BilateralFilter, UniformAreasStayUniform)
{
    Image<unsigned short> image(PixelLayout::rgb(), Rect(0, 0, 12, 12));
    image.fill(20000);
    // With a radius of 2 the windows reach from 0 to 11, exactly the image, so no mirroring is
    // involved.
    filterWith<unsigned short>(1.25, 804).apply(image, image, Rect(2, 2, 10, 10), NeverAbort(), nullptr, 0, 1);
    const unsigned short first = image.pixel(2, 2)[0];
    // Normalised weights may add up to slightly less than 1, and truncation then gives 19999. One
    // level is allowed, but it has to be the same for every sample.
    EXPECT_GE(first, 19999);
    for (int y = 2; y < 10; ++y)
        for (int x = 2; x < 10; ++x)
            for (int c = 0; c < 3; ++c)
                ASSERT_EQ(image.pixel(x, y)[c], first);
    EXPECT_EQ(image.pixel(0, 0)[0], 20000); // outside the area
}

TEST(BilateralFilter, TransparentPixelsNeitherChangeNorContribute)
{
    Image<unsigned char> image(PixelLayout::rgba(), Rect(0, 0, 7, 7));
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x) {
            unsigned char *p = image.pixel(x, y);
            p[0] = p[1] = p[2] = 100;
            p[3] = 255;
        }
    unsigned char *hole = image.pixel(3, 3);
    hole[0] = hole[1] = hole[2] = 104; // close enough in intensity to weigh in if it counted
    hole[3] = 0;
    BilateralFilter<unsigned char> f = filterWith<unsigned char>(1.25, 25);
    f.apply(image, image, image.bounds(), NeverAbort(), nullptr, 0, 1);
    EXPECT_TRUE(f.maskByAlpha);
    // A transparent centre is skipped, so the hole keeps its colour as well as its alpha.
    EXPECT_EQ(hole[0], 104);
    EXPECT_EQ(hole[3], 0);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 7; ++x)
            if (x != 3 || y != 3) {
                EXPECT_LE(image.pixel(x, y)[0], 100);
                // 99 is accepted because truncation can take one level off a weighted mean of
                // equal samples.
                EXPECT_GE(image.pixel(x, y)[0], 99);
                EXPECT_EQ(image.pixel(x, y)[3], 255);
            }
}

TEST(BilateralFilter, EmptyAreaReturnsWithoutAllocating)
{
    Image<unsigned char> image(PixelLayout::rgba(), Rect(0, 0, 4, 4));
    BilateralFilter<unsigned char> f = filterWith<unsigned char>(1.0, 10);
    // Declared after the image and the filter's table exist, as their own allocations would fail
    // otherwise.
    FailingAllocations failing;
    f.apply(image, image, Rect(2, 2, 2, 4), NeverAbort(), nullptr, 0, 1);
    f.apply(image, image, Rect(10, 10, 12, 12), NeverAbort(), nullptr, 0, 1); // outside the destination
    // The flag is expected even though both calls had nothing to filter.
    EXPECT_TRUE(f.maskByAlpha);
    // Allocations still fail here, and a real area needs them, which shows that the two calls
    // above got by without any.
    EXPECT_THROW(f.apply(image, image, image.bounds(), NeverAbort(), nullptr, 0, 1), std::bad_alloc);
}

TEST(BilateralFilter, SixteenBitGreyAboveFullScaleStaysInTheTable)
{
    // Samples beyond 32768 cannot index past the range table.
    Image<unsigned short> image(PixelLayout(ColourModeGrey, 1, false), Rect(0, 0, 6, 6));
    fillPattern(image, 65535);
    // The extremes are diagonal neighbours, so a 3 by 3 window holds both. Unclamped, their
    // difference of 65535 would lie far beyond the last entry, 32768; getting through the call is
    // the whole check.
    image.pixel(2, 2)[0] = 65535;
    image.pixel(3, 3)[0] = 0;
    filterWith<unsigned short>(1.0, 100).apply(image, image, image.bounds(), NeverAbort(), nullptr, 0, 1);
    SUCCEED();
}

TEST(BilateralFilter, AbortBeforeTheFirstColumnAndProgress)
{
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 10, 6));
    fillPattern(image, 255);
    const std::vector<unsigned char> before = samplesOf(image);
    BilateralFilter<unsigned char> f = filterWith<unsigned char>(1.25, 25);
    // The very first query aborts, and the image must still be untouched although it is filtered
    // in place.
    EXPECT_THROW(f.apply(image, image, image.bounds(), CountingAbort(0), nullptr, 0, 1), RenderAbortException);
    EXPECT_EQ(samplesOf(image), before);

    RecordingSink sink;
    CountingAbort counting;
    f.apply(image, image, Rect(2, 1, 6, 5), counting, &sink, 0.1, 0.5);
    EXPECT_EQ(counting.calls.load(), 4);
    ASSERT_EQ(sink.values.size(), 4u);
    // The last two arguments are where progress starts and ends. The first of four steps reports
    // 0.1 + 0.4 / 4 = 0.2 and the last one 0.5.
    EXPECT_DOUBLE_EQ(sink.values[0], 0.2);
    EXPECT_DOUBLE_EQ(sink.values[3], 0.5);
}

TEST(BilateralFilter, InconsistentWindowIsRefused)
{
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 4, 4));
    BilateralFilter<unsigned char> f = filterWith<unsigned char>(1.0, 10);
    // A sigma of 1.0 gives a width of 3 and an area of 9, so 4 contradicts the width.
    f.windowArea = 4;
    EXPECT_THROW(f.apply(image, image, image.bounds(), NeverAbort(), nullptr, 0, 1), std::invalid_argument);
    // Without a built table the filter builds its own.
    BilateralFilter<unsigned char> g;
    g.setSigmas(1.0, 10);
    fillPattern(image, 255);
    g.apply(image, image, image.bounds(), NeverAbort(), nullptr, 0, 1);
    EXPECT_TRUE(bool(g.rangeTable));
}
