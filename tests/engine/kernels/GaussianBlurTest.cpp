// Recursive Gaussian: coefficients, borders, agreement with a line-by-line
// reference, edge behaviour, cancellation, progress and the dispatch by
// sigma and size.
#include "engine/kernels/GaussianBlur.h"

#include "engine/kernels/GaussianKernel.h"
#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace {

// One line filtered on its own, written straight from the recursion's
// definition: the reference the grouped implementation must match bit for
// bit.
template <typename T>
void referenceLine(T *line, std::ptrdiff_t step, int n, double sigma, bool extendEdges, bool multiplyByInverse)
{
    const RecursiveGaussianCoefficients c = recursiveGaussianCoefficients(sigma);
    // E samples are added at both ends of the line. The passes below reach three samples back and
    // three ahead, so E must be at least 3.
    const int E = recursiveGaussianBorder(sigma, extendEdges);
    const int N = n + 2 * E;
    std::vector<float> x(std::size_t(N), 0.0f);
    std::vector<float> y(std::size_t(N), 0.0f);
    // The border repeats the end samples, or is zero without extension. Both ends are read before
    // the line is overwritten at the bottom.
    const float front = extendEdges ? float(line[0]) : 0.0f;
    const float back = extendEdges ? float(line[std::ptrdiff_t(n - 1) * step]) : 0.0f;
    for (int k = 0; k < E; ++k) {
        x[std::size_t(k)] = front;
        x[std::size_t(E + n + k)] = back;
    }
    for (int i = 0; i < n; ++i)
        x[std::size_t(E + i)] = float(line[std::ptrdiff_t(i) * step]);
    const float inverse = 1.0f / c.b0;
    // Multiplying by the reciprocal and dividing can differ in the last float bit. The two-axis
    // blur is compared with the first form and the one-axis drivers with the second.
    auto divide = [&](float v) { return multiplyByInverse ? v * inverse : v / c.b0; };
    for (int k = E; k < N; ++k) {
        const std::size_t i = std::size_t(k);
        // The causal pass runs in place: entries below k are already filtered, those from k on are
        // still input. The brackets fix the order of the float additions, which a bit-exact
        // comparison depends on.
        x[i] = c.B * x[i] + divide((c.b1 * x[i - 1] + c.b2 * x[i - 2]) + c.b3 * x[i - 3]);
    }
    // The anti-causal pass starts at N - 4 so that y[i + 3] is at most y[N - 1]. The last three
    // entries of y stay zero, and the pass ends at E because the front border is not needed.
    for (int k = N - 4; k >= E; --k) {
        const std::size_t i = std::size_t(k);
        y[i] = c.B * x[i] + divide((c.b1 * y[i + 1] + c.b2 * y[i + 2]) + c.b3 * y[i + 3]);
    }
    for (int i = 0; i < n; ++i) {
        const float v = y[std::size_t(E + i)];
        T &out = line[std::ptrdiff_t(i) * step];
        // Float results are stored as they are, without rounding or limits. Integer results get
        // 0.5 added, are limited to 0 and full scale, and are then truncated: 99.6 becomes 100 and
        // -3 becomes 0.
        if (std::is_same<T, float>::value) {
            out = T(v);
        } else {
            const double maxValue = sizeof(T) == 1 ? 255.0 : 32768.0;
            const double r = double(v) + 0.5;
            out = r < 0.0 ? T(0) : T(std::min(r, maxValue));
        }
    }
}

// Filters only the first rows from the top, so a test can also build the state a blur leaves when
// it stops midway.
template <typename T>
void referenceRows(SingleChannelImage<T> &image, double sigma, bool extendEdges, bool inverse, int rows)
{
    const Rect b = image.bounds();
    for (int k = 0; k < rows; ++k)
        referenceLine(image.row(b.top + k), image.pixelStride, b.width(), sigma, extendEdges, inverse);
}

template <typename T>
void referenceColumns(SingleChannelImage<T> &image, double sigma, bool extendEdges, bool inverse, int columns)
{
    const Rect b = image.bounds();
    // Stepping by rowStride walks down a column. For a two-axis result this must follow
    // referenceRows, since the columns take the already rounded row output as input.
    for (int k = 0; k < columns; ++k)
        referenceLine(image.pixel(b.left + k, b.top), image.rowStride, b.height(), sigma, extendEdges, inverse);
}

template <typename T>
constexpr int fullScale()
{
    // Float samples have no fixed full scale here; 1000 is just the range given to the test
    // pattern.
    return sizeof(T) == 1 ? 255 : (sizeof(T) == 2 ? 32768 : 1000);
}

} // namespace

TEST(GaussianBlur, RecursionCoefficients)
{
    EXPECT_NEAR(recursiveGaussianCoefficients(0.5).q, 0.114771, 1e-6);
    EXPECT_NEAR(recursiveGaussianCoefficients(2.5).q, 1.504475, 1e-6);
    // The square-root formula would give about 1.598351 at 2.5: q jumps there.
    EXPECT_NEAR(recursiveGaussianCoefficients(2.4999999).q, 1.598351, 1e-5);
    // The recursion has unit gain: B + (b1 + b2 + b3) / b0 = 1.
    for (double sigma : {0.5, 1.0, 3.0, 16.0}) {
        const RecursiveGaussianCoefficients c = recursiveGaussianCoefficients(sigma);
        // Unit gain is what keeps a flat area at its level. The sigmas lie on both sides of the
        // switch at 2.5, so both formulas are covered.
        EXPECT_NEAR(c.B + (c.b1 + c.b2 + c.b3) / c.b0, 1.0f, 1e-6f);
    }
}

TEST(GaussianBlur, LineExtension)
{
    // With repeated edges the values agree with 6 * sigma rounded, but at least 10: 1.74 gives
    // 10.44 and so 10, 1.75 gives 10.5 and so 11, while 0.5 is lifted from 3 to 10.
    EXPECT_EQ(recursiveGaussianBorder(0.5, true), 10);
    EXPECT_EQ(recursiveGaussianBorder(1.74, true), 10);
    EXPECT_EQ(recursiveGaussianBorder(1.75, true), 11);
    EXPECT_EQ(recursiveGaussianBorder(16.0, true), 96);
    // Without repeated edges they agree with 3 * sigma rounded: 3.48 becomes 3 and 3.5 becomes 4.
    EXPECT_EQ(recursiveGaussianBorder(1.16, false), 3);
    EXPECT_EQ(recursiveGaussianBorder(7.0 / 6.0, false), 4);
    // Six times this sigma is far beyond the range of int, so the request must fail as an
    // allocation would instead of returning an overflowed length.
    EXPECT_THROW(recursiveGaussianBorder(1e12, true), std::bad_alloc);
}

template <typename T>
class GaussianBlurTyped : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short, float>;
TYPED_TEST_SUITE(GaussianBlurTyped, SampleTypes);

TYPED_TEST(GaussianBlurTyped, MatchesLineByLineReference)
{
    using T = TypeParam;
    using Blur = BFResult (*)(SingleChannelImage<T> &, double, const AbortTester &, bool, ProgressUpdateSink *,
                              double, double);
    // The blur on the calling thread and the one shared with the pool, whose
    // threads keep their line buffers from one image to the next.
    for (const Blur blur : {&gaussianBlur<T>, &gaussianBlurShared<T>})
    // Sizes that are not multiples of the line groups (a short group only,
    // whole groups and a short one), an offset origin.
    for (const Rect &bounds : {Rect(-5, 3, 32, 26), Rect(-5, 3, 133, 71)})
    for (double sigma : {0.5, 1.3, 2.5, 7.0}) {
        for (bool extend : {true, false}) {
            SingleChannelImage<T> image(bounds);
            // Both images get the same pattern arguments and bounds, so they start out equal and
            // any later difference comes from the filtering.
            fillPattern(image, fullScale<T>(), 7);
            SingleChannelImage<T> expected(image.bounds());
            fillPattern(expected, fullScale<T>(), 7);
            ASSERT_EQ(int(blur(image, sigma, NeverAbort(), extend, nullptr, 0, 1)), 0);
            // The order is part of the result: rows first, then columns. For integer samples each
            // pass rounds, so swapping them could change the last digit.
            referenceRows(expected, sigma, extend, true, expected.height());
            referenceColumns(expected, sigma, extend, true, expected.width());
            ASSERT_EQ(samplesOf(image), samplesOf(expected))
                << sigma << " " << extend << " " << (blur == &gaussianBlur<T> ? "in turn" : "shared");
        }
    }
}

TEST(GaussianBlur, OneAxisDriversMatchTheReference)
{
    for (const Rect &bounds : {Rect(0, 0, 45, 19), Rect(0, 0, 141, 70)})
    for (double sigma : {0.5, 2.0, 5.5}) {
        SingleChannelImage<unsigned short> image(bounds);
        fillPattern(image, 32768, 3);
        SingleChannelImage<unsigned short> expected(image.bounds());
        fillPattern(expected, 32768, 3);
        gaussianBlurHorizontal(image, sigma, NeverAbort(), true, nullptr, 0, 1);
        referenceRows(expected, sigma, true, false, expected.height());
        ASSERT_EQ(samplesOf(image), samplesOf(expected)) << sigma;

        // This continues on the horizontal result, and the reference does the same. Extension is
        // now off, so the pair of calls covers both edge modes.
        gaussianBlurVertical(image, sigma, NeverAbort(), false, nullptr, 0, 1);
        referenceColumns(expected, sigma, false, false, expected.width());
        ASSERT_EQ(samplesOf(image), samplesOf(expected)) << sigma;
    }
}

TEST(GaussianBlur, ViewsOfWiderImagesFilterOnlyTheirSamples)
{
    // A single-channel view over the first sample of an RGB image.
    Image<unsigned char> rgb(PixelLayout::rgb(), Rect(0, 0, 20, 20));
    fillPattern(rgb, 255);
    const std::vector<unsigned char> before = samplesOf(rgb);
    // Neighbouring samples of the view are three apart in memory, and the view leaves a margin of
    // two pixels. The blur has to follow the view's strides and bounds.
    SingleChannelImage<unsigned char> view(rgb, Rect(2, 2, 18, 18));
    gaussianBlur(view, 1.5, NeverAbort(), true, nullptr, 0, 1);
    const std::vector<unsigned char> after = samplesOf(rgb);
    // Index i % 3 is the channel, so this covers the second and third samples of every pixel,
    // inside and outside the view.
    for (std::size_t i = 0; i < after.size(); ++i)
        if (i % 3 != 0) {
            ASSERT_EQ(after[i], before[i]);
        }
}

TEST(GaussianBlur, ConstantLineDriftsLittleAndFallsShortAtTheFarEnd)
{
    // With repeated edges a constant line stays within about 0.25 % of full
    // scale; the anti-causal pass starts from zero beyond the far end, which
    // therefore deviates most.
    for (double sigma : {0.5, 1.0, 4.0, 16.0, 20.0}) {
        for (bool rows : {true, false}) {
            // The short side is 4 because the recursive path skips images with fewer pixels on a
            // side, and a skipped image would pass without testing anything.
            const Rect bounds = rows ? Rect(0, 0, 400, 4) : Rect(0, 0, 4, 400);
            SingleChannelImage<unsigned short> line(bounds);
            line.fill(32768);
            if (rows)
                gaussianBlurHorizontal(line, sigma, NeverAbort(), true, nullptr, 0, 1);
            else
                gaussianBlurVertical(line, sigma, NeverAbort(), true, nullptr, 0, 1);
            int lowest = 32768;
            int lowestAt = -1;
            for (int i = 0; i < 400; ++i) {
                const int v = rows ? line.at(i, 2) : line.at(2, i);
                ASSERT_LE(v, 32768);
                // The strict comparison keeps the first position of the minimum, so a result of
                // 399 means that no earlier sample is as low. If nothing fell below full scale,
                // lowestAt stays -1.
                if (v < lowest) {
                    lowest = v;
                    lowestAt = i;
                }
            }
            // The allowance is int(81.92) = 81 levels, so no sample may be below 32687.
            EXPECT_GE(lowest, 32768 - int(0.0025 * 32768)) << sigma;
            if (lowestAt >= 0) {
                EXPECT_EQ(lowestAt, 399) << sigma;
            }
        }
    }
    SingleChannelImage<unsigned short> line(Rect(0, 0, 400, 4));
    line.fill(32768);
    gaussianBlurHorizontal(line, 16.0, NeverAbort(), true, nullptr, 0, 1);
    // At sigma 16 the far end must lose more than 32 levels, while the near end stays exact
    // because the causal pass starts from a border already holding the constant.
    EXPECT_LT(line.at(399, 0), 32768 - 32);
    EXPECT_EQ(line.at(0, 0), 32768);
}

TEST(GaussianBlur, ZeroExtensionDarkensBothEnds)
{
    SingleChannelImage<unsigned char> line(Rect(0, 0, 100, 4));
    line.fill(200);
    gaussianBlurHorizontal(line, 3.0, NeverAbort(), false, nullptr, 0, 1);
    // At an end about half of the filter's weight falls on zeros, which brings 200 down to around
    // 100. The middle is more than 16 sigmas from both ends and keeps its level.
    EXPECT_LT(line.at(0, 0), 150);
    EXPECT_LT(line.at(99, 0), 150);
    EXPECT_NEAR(line.at(50, 0), 200, 1);
}

TEST(GaussianBlur, DispatchBySigmaAndSize)
{
    SingleChannelImage<unsigned char> image(Rect(0, 0, 9, 8));
    fillPattern(image, 255);
    const std::vector<unsigned char> before = samplesOf(image);

    // Below 0.01 the 2-D driver does nothing; the one-axis drivers run the
    // 3-tap kernel, whose neighbour weights underflow at 0.005.
    EXPECT_EQ(int(gaussianBlur(image, 0.005, NeverAbort(), true, nullptr, 0, 1)), 0);
    // A neighbour's weight is of the order of exp(-1 / (2 * 0.005^2)) = exp(-20000), which is zero
    // in double, so only the centre sample counts.
    EXPECT_EQ(int(gaussianBlurHorizontal(image, 0.005, NeverAbort(), true, nullptr, 0, 1)), 0);
    EXPECT_EQ(int(gaussianBlurVertical(image, 0.005, NeverAbort(), true, nullptr, 0, 1)), 0);
    EXPECT_EQ(samplesOf(image), before);

    // No sigma at all, or not a number: nothing happens.
    EXPECT_EQ(int(gaussianBlurHorizontal(image, 0.0, NeverAbort(), true, nullptr, 0, 1)), 0);
    EXPECT_EQ(int(gaussianBlurVertical(image, -1.0, NeverAbort(), true, nullptr, 0, 1)), 0);
    EXPECT_EQ(int(gaussianBlur(image, std::nan(""), NeverAbort(), true, nullptr, 0, 1)), 0);
    EXPECT_EQ(samplesOf(image), before);

    // Between 0.01 and 0.5 the 2-D driver is the 5 x 5 kernel.
    SingleChannelImage<unsigned char> direct(image.bounds());
    fillPattern(direct, 255);
    GaussianKernel::twoDimensional(0.4).apply2D(direct, NeverAbort(), true, nullptr, 0, 1);
    // The image still holds the original pattern because the calls above changed nothing. That is
    // why it can be compared with the freshly filled one.
    gaussianBlur(image, 0.4, NeverAbort(), true, nullptr, 0, 1);
    EXPECT_EQ(samplesOf(image), samplesOf(direct));

    // The recursive path leaves images under 4 pixels on a side alone.
    for (const Rect &r : {Rect(0, 0, 3, 100), Rect(0, 0, 100, 3)}) {
        SingleChannelImage<unsigned short> thin(r);
        fillPattern(thin, 32768);
        const std::vector<unsigned short> thinBefore = samplesOf(thin);
        EXPECT_EQ(int(gaussianBlur(thin, 2.0, NeverAbort(), true, nullptr, 0, 1)), 0);
        EXPECT_EQ(int(gaussianBlurHorizontal(thin, 2.0, NeverAbort(), true, nullptr, 0, 1)), 0);
        EXPECT_EQ(int(gaussianBlurVertical(thin, 2.0, NeverAbort(), true, nullptr, 0, 1)), 0);
        EXPECT_EQ(samplesOf(thin), thinBefore);
    }
}

TEST(GaussianBlur, AbortBeforeTheFirstLineLeavesTheImageUntouched)
{
    SingleChannelImage<float> image(Rect(0, 0, 40, 30));
    fillPattern(image, 1000);
    const std::vector<float> before = samplesOf(image);
    RecordingSink sink;
    // The progress range 0.25 to 0.75 makes the first report 0.25, the start of the range, rather
    // than 0.
    EXPECT_THROW(gaussianBlur(image, 2.0, CountingAbort(0), true, &sink, 0.25, 0.75), RenderAbortException);
    EXPECT_EQ(samplesOf(image), before);
    // Thrown after the progress report of the line it stopped at.
    ASSERT_EQ(sink.values.size(), 1u);
    EXPECT_EQ(sink.values[0], 0.25);

    SingleChannelImage<unsigned char> image8(Rect(0, 0, 40, 30));
    fillPattern(image8, 255);
    const std::vector<unsigned char> before8 = samplesOf(image8);
    EXPECT_THROW(gaussianBlurHorizontal(image8, 1.0, CountingAbort(0), true, nullptr, 0, 1), RenderAbortException);
    EXPECT_THROW(gaussianBlurVertical(image8, 1.0, CountingAbort(0), true, nullptr, 0, 1), RenderAbortException);
    EXPECT_THROW(gaussianBlurVertical(image8, 0.3, CountingAbort(0), true, nullptr, 0, 1), RenderAbortException);
    // At this sigma the two-axis blur runs the 5 x 5 kernel, which reports an abort by returning
    // 1, whereas the one-axis call above throws.
    EXPECT_EQ(int(gaussianBlur(image8, 0.3, CountingAbort(0), true, nullptr, 0, 1)), 1);
    EXPECT_EQ(samplesOf(image8), before8);
}

TEST(GaussianBlur, AbortMidwayKeepsTheLinesAlreadyFiltered)
{
    const Rect bounds(0, 0, 37, 41);
    // Stops inside the second group of rows, then inside the columns.
    for (int allowed : {20, 41 + 5}) {
        SingleChannelImage<unsigned short> image(bounds);
        fillPattern(image, 32768, 11);
        SingleChannelImage<unsigned short> expected(bounds);
        fillPattern(expected, 32768, 11);
        EXPECT_THROW(gaussianBlur(image, 1.5, CountingAbort(allowed), true, nullptr, 0, 1), RenderAbortException);
        // Exactly as many lines as were allowed must be filtered, even when the stop falls inside
        // a group; the remaining lines must still hold what they had before.
        referenceRows(expected, 1.5, true, true, std::min(allowed, 41));
        if (allowed > 41)
            referenceColumns(expected, 1.5, true, true, allowed - 41);
        ASSERT_EQ(samplesOf(image), samplesOf(expected)) << allowed;
    }
}

TEST(GaussianBlur, ProgressOncePerLineOverBothHalves)
{
    SingleChannelImage<unsigned char> image(Rect(0, 0, 20, 10));
    fillPattern(image, 255);
    RecordingSink sink;
    gaussianBlur(image, 1.0, NeverAbort(), true, &sink, 0.0, 1.0);
    // Ten rows and twenty columns give 30 reports. Each half takes 0.5 of the range however many
    // lines it has, and a line reports before it is filtered, so the last value is 0.975 and not
    // 1.
    ASSERT_EQ(sink.values.size(), 30u);
    EXPECT_EQ(sink.values[0], 0.0);
    EXPECT_DOUBLE_EQ(sink.values[9], 0.45); // the last row: one line short of the middle
    EXPECT_EQ(sink.values[10], 0.5);
    EXPECT_DOUBLE_EQ(sink.values[29], 0.5 + 19.0 / 20.0 * 0.5);
    EXPECT_TRUE(std::is_sorted(sink.values.begin(), sink.values.end()));
}

TEST(GaussianBlur, AllocationFailureLeavesTheImage)
{
    SingleChannelImage<float> image(Rect(0, 0, 30, 30));
    fillPattern(image, 1000);
    const std::vector<float> before = samplesOf(image);
    {
        // Allocations fail only within this block, because samplesOf needs memory again for the
        // comparison below. The two sigmas cover the recursive path and the small kernel.
        FailingAllocations failing;
        EXPECT_THROW(gaussianBlur(image, 3.0, NeverAbort(), true, nullptr, 0, 1), std::bad_alloc);
        EXPECT_THROW(gaussianBlur(image, 0.3, NeverAbort(), true, nullptr, 0, 1), std::bad_alloc);
    }
    EXPECT_EQ(samplesOf(image), before);
}
