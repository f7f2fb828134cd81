// Direct small-sigma Gaussians: weights, mirrored and zero edges, rounding,
// abort and progress.
#include "engine/kernels/GaussianKernel.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Response of the 2-D kernel to a unit impulse at the centre of a 9 x 9
// float plane: the normalised weights.
double impulseResponse2D(double sigma, int dx, int dy)
{
    // The weights reach at most two pixels from the centre, so an impulse at (4, 4) touches
    // columns and rows 2 to 6 and no edge rule can alter the result. The offsets dx and dy must
    // stay within -4..4.
    SingleChannelImage<float> plane(Rect(0, 0, 9, 9));
    plane.fill(0.0f);
    plane.at(4, 4) = 1.0f;
    // The filter works in place and returns 0 when it ran to the end, 1 when it was aborted.
    EXPECT_EQ(int(GaussianKernel::twoDimensional(sigma).apply2D(plane, NeverAbort(), true, nullptr, 0, 1)), 0);
    return plane.at(4 + dx, 4 + dy);
}

} // namespace

TEST(GaussianKernel, TwoDimensionalWeights)
{
    // Each weight is exp(-(dx² + dy²) / (2σ²)) divided by the sum over the 5 x 5 window. For sigma
    // 0.45 a side neighbour is 0.084658 times the centre: 0.731240 * 0.084658 = 0.061905, and once
    // more for the diagonal, 0.005241.
    EXPECT_NEAR(impulseResponse2D(0.45, 0, 0), 0.731240, 1e-6);
    EXPECT_NEAR(impulseResponse2D(0.45, 1, 0), 0.061905, 1e-6);
    EXPECT_NEAR(impulseResponse2D(0.45, 0, -1), 0.061905, 1e-6);
    EXPECT_NEAR(impulseResponse2D(0.45, 1, 1), 0.005241, 1e-6);
    EXPECT_NEAR(impulseResponse2D(0.45, 2, 0), 0.000038, 1e-6);
    EXPECT_LT(impulseResponse2D(0.45, 2, 1), 0.000038);
    EXPECT_NEAR(impulseResponse2D(0.3, 0, 0), 0.9847138, 1e-7);
}

TEST(GaussianKernel, ThreeTapKernelForSigma045)
{
    // Weights about 0.0723996, 0.8552008, 0.0723996; the last pixel's right
    // neighbour mirrors to the middle sample (100), not to itself.
    Image<unsigned char> row(PixelLayout::singleChannel(), Rect(0, 0, 3, 1));
    // Pixel 0 gets 100 * 0.0724 = 7.24, so 7. Pixel 2 gets 200 * 0.8552 + 2 * 100 * 0.0724 =
    // 185.52, so 186; truncation would give 185.
    row.pixel(0, 0)[0] = 0;
    row.pixel(1, 0)[0] = 100;
    row.pixel(2, 0)[0] = 200;
    GaussianKernel::oneAxis(0.45).applyHorizontal(row, NeverAbort(), true, nullptr, 0, 1);
    EXPECT_EQ(samplesOf(row), (std::vector<unsigned char>{7, 100, 186}));

    // The same samples stood upright, in bounds that don't start at zero, must give the same three
    // results.
    Image<unsigned char> column(PixelLayout::singleChannel(), Rect(4, 2, 5, 5));
    column.pixel(4, 2)[0] = 0;
    column.pixel(4, 3)[0] = 100;
    column.pixel(4, 4)[0] = 200;
    GaussianKernel::oneAxis(0.45).applyVertical(column, NeverAbort(), true, nullptr, 0, 1);
    EXPECT_EQ(samplesOf(column), (std::vector<unsigned char>{7, 100, 186}));

    // The weights themselves, through a 16-bit impulse of full scale.
    Image<unsigned short> impulse(PixelLayout::singleChannel(), Rect(0, 0, 5, 1));
    impulse.fill(0);
    impulse.pixel(2, 0)[0] = 32768;
    GaussianKernel::oneAxis(0.45).applyHorizontal(impulse, NeverAbort(), true, nullptr, 0, 1);
    // 32768 * 0.0723996 = 2372.4 and 32768 * 0.8552008 = 28023.2. Each sample is rounded by
    // itself, so the sum may miss full scale, here by one. The outer zeros show that only three
    // taps are used.
    EXPECT_EQ(samplesOf(impulse), (std::vector<unsigned short>{0, 2372, 28023, 2372, 0}));
    // The filter overwrote the impulse, so it has to be rebuilt before the next sigma.
    impulse.fill(0);
    impulse.pixel(2, 0)[0] = 32768;
    GaussianKernel::oneAxis(0.3).applyHorizontal(impulse, NeverAbort(), true, nullptr, 0, 1);
    EXPECT_EQ(samplesOf(impulse), (std::vector<unsigned short>{0, 126, 32517, 126, 0})); // 0.0038363, 0.9923275
}

TEST(GaussianKernel, OneAxisKernelsFilterEveryChannel)
{
    // All four channels of a pixel hold the same value, alpha included. A neighbour taken one
    // sample away instead of one pixel away would often read the same pixel again and miss the 7
    // and the 186.
    Image<unsigned char> rgba(PixelLayout::rgba(), Rect(0, 0, 3, 1));
    const unsigned char values[3] = {0, 100, 200};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            rgba.pixel(x, 0)[c] = values[x];
    GaussianKernel::oneAxis(0.45).applyHorizontal(rgba, NeverAbort(), true, nullptr, 0, 1);
    const unsigned char expected[3] = {7, 100, 186};
    for (int x = 0; x < 3; ++x)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(rgba.pixel(x, 0)[c], expected[x]);
}

TEST(GaussianKernel, FlatImagesWithExtendedEdges)
{
    for (double sigma : {0.1, 0.3, 0.45, 0.49}) {
        Image<unsigned short> flat(PixelLayout::singleChannel(), Rect(0, 0, 6, 5));
        // The vertical pass runs on the output of the horizontal one. Rounding to nearest absorbs
        // tiny errors in the weight sum, so the value must survive both passes exactly.
        flat.fill(12345);
        GaussianKernel::oneAxis(sigma).applyHorizontal(flat, NeverAbort(), true, nullptr, 0, 1);
        GaussianKernel::oneAxis(sigma).applyVertical(flat, NeverAbort(), true, nullptr, 0, 1);
        for (unsigned short v : samplesOf(flat))
            ASSERT_EQ(v, 12345) << sigma;

        // The truncating 5 x 5 kernel keeps the value or lowers it by one
        // level, the same everywhere.
        SingleChannelImage<unsigned char> flat8(Rect(0, 0, 6, 5));
        // If the weights add up to a hair under 1, 200 becomes 199.99... and is cut to 199. Every
        // pixel sees the same 25 products, so the choice can't differ between pixels.
        flat8.fill(200);
        GaussianKernel::twoDimensional(sigma).apply2D(flat8, NeverAbort(), true, nullptr, 0, 1);
        const std::vector<unsigned char> after = samplesOf(flat8);
        EXPECT_TRUE(after[0] == 200 || after[0] == 199) << sigma;
        for (unsigned char v : after)
            ASSERT_EQ(v, after[0]) << sigma;
    }
}

TEST(GaussianKernel, SinglePixelKeepsItsValue)
{
    // With a single pixel, every mirrored read lands on that pixel again.
    SingleChannelImage<unsigned char> one(Rect(5, 5, 6, 6));
    one.at(5, 5) = 77;
    EXPECT_EQ(int(GaussianKernel::twoDimensional(0.4).apply2D(one, NeverAbort(), true, nullptr, 0, 1)), 0);
    EXPECT_TRUE(one.at(5, 5) == 77 || one.at(5, 5) == 76);
    // These passes start from what the 2-D kernel left, 77 or 76, and must not lower it further.
    GaussianKernel::oneAxis(0.4).applyHorizontal(one, NeverAbort(), true, nullptr, 0, 1);
    GaussianKernel::oneAxis(0.4).applyVertical(one, NeverAbort(), true, nullptr, 0, 1);
    EXPECT_TRUE(one.at(5, 5) == 77 || one.at(5, 5) == 76);
}

TEST(GaussianKernel, ZeroEdgesPullTheCornerDown)
{
    // The corner of a flat 200 plane keeps only the weights inside the image.
    const double sigma = 0.45;
    // Weights before normalisation: 1 in the centre and side = 0.0847 beside it, so sum3 is about
    // 1.1693.
    const double f = 1.0 / (2.0 * sigma * sigma);
    const double side = std::exp(-f);
    const double sum3 = 1.0 + 2.0 * side;
    Image<unsigned char> flat(PixelLayout::singleChannel(), Rect(0, 0, 4, 4));
    flat.fill(200);
    // With the third argument false, samples outside count as zero and the weights are not
    // rescaled. The corner becomes 200 * 1.0847 / 1.1693 = 185.5, rounded to 186, while column 1
    // has both neighbours and stays at 200.
    GaussianKernel::oneAxis(sigma).applyHorizontal(flat, NeverAbort(), false, nullptr, 0, 1);
    EXPECT_EQ(flat.pixel(0, 0)[0], int(200.0 * (1.0 + side) / sum3 + 0.5));
    EXPECT_EQ(flat.pixel(1, 0)[0], 200);

    SingleChannelImage<unsigned char> flat2(Rect(0, 0, 6, 6));
    flat2.fill(200);
    GaussianKernel::twoDimensional(sigma).apply2D(flat2, NeverAbort(), false, nullptr, 0, 1);
    double inside = 0.0;
    double total = 0.0;
    for (int k = 0; k < 5; ++k)
        for (int l = 0; l < 5; ++l) {
            const double w = std::exp(-double((2 - l) * (2 - l) + (2 - k) * (2 - k)) * f);
            total += w;
            // For the corner pixel only the quadrant from the centre tap onwards lies inside the
            // image. That is 1.1766 of 1.3675, giving 172.07, which the 2-D kernel truncates to
            // 172.
            if (k >= 2 && l >= 2)
                inside += w;
        }
    EXPECT_EQ(flat2.at(0, 0), int(200.0 * inside / total));
    EXPECT_LT(flat2.at(0, 0), flat2.at(3, 3));
}

TEST(GaussianKernel, FloatResultsAreNeitherRoundedNorClamped)
{
    SingleChannelImage<float> plane(Rect(0, 0, 5, 5));
    // Rounding would give -3 and clamping at zero would give 0, both far outside the tolerance.
    plane.fill(-3.25f);
    GaussianKernel::twoDimensional(0.45).apply2D(plane, NeverAbort(), true, nullptr, 0, 1);
    for (float v : samplesOf(plane))
        EXPECT_NEAR(v, -3.25f, 1e-5f);
}

TEST(GaussianKernel, AbortBeforeTheFirstColumn)
{
    SingleChannelImage<unsigned char> image(Rect(0, 0, 7, 6));
    fillPattern(image, 255);
    const std::vector<unsigned char> before = samplesOf(image);
    RecordingSink sink;
    // An allowance of 0 makes the very first question answer true. The 2-D kernel reports this by
    // returning 1, whereas the one-axis passes below throw.
    EXPECT_EQ(int(GaussianKernel::twoDimensional(0.4).apply2D(image, CountingAbort(0), true, &sink, 0, 1)), 1);
    EXPECT_EQ(samplesOf(image), before);
    EXPECT_TRUE(sink.values.empty());

    EXPECT_THROW(GaussianKernel::oneAxis(0.4).applyHorizontal(image, CountingAbort(0), true, nullptr, 0, 1),
                 RenderAbortException);
    EXPECT_THROW(GaussianKernel::oneAxis(0.4).applyVertical(image, CountingAbort(0), true, nullptr, 0, 1),
                 RenderAbortException);
    EXPECT_EQ(samplesOf(image), before);

    // Stopped after two columns: those are filtered, the rest untouched.
    SingleChannelImage<unsigned char> expected(Rect(0, 0, 7, 6));
    // The pattern depends only on its seed, so this image starts out identical to the other one
    // and shows what a complete run produces.
    fillPattern(expected, 255);
    GaussianKernel::twoDimensional(0.4).apply2D(expected, NeverAbort(), true, nullptr, 0, 1);
    // One question is asked per column: columns 0 and 1 pass, and the third question stops the run
    // before column 2.
    EXPECT_EQ(int(GaussianKernel::twoDimensional(0.4).apply2D(image, CountingAbort(2), true, nullptr, 0, 1)), 1);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 7; ++x)
            EXPECT_EQ(image.at(x, y), x < 2 ? expected.at(x, y) : before[std::size_t(y * 7 + x)]);
}

TEST(GaussianKernel, ProgressAfterEveryColumn)
{
    SingleChannelImage<unsigned char> image(Rect(0, 0, 4, 3));
    fillPattern(image, 255);
    RecordingSink sink;
    // The last two arguments are the start and end of the progress range. Four columns share 0.4,
    // so the first report is 0.2 + 0.4 / 4 = 0.3 and the last is the end itself.
    GaussianKernel::twoDimensional(0.4).apply2D(image, NeverAbort(), true, &sink, 0.2, 0.6);
    ASSERT_EQ(sink.values.size(), 4u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.3);
    EXPECT_DOUBLE_EQ(sink.values[3], 0.6);
}

TEST(GaussianKernel, EmptyImagesAreLeftAlone)
{
    // Zero columns but five rows: an empty image counts as completed, not as aborted.
    SingleChannelImage<unsigned char> empty(Rect(3, 3, 3, 8));
    EXPECT_EQ(int(GaussianKernel::twoDimensional(0.4).apply2D(empty, NeverAbort(), true, nullptr, 0, 1)), 0);
    GaussianKernel::oneAxis(0.4).applyHorizontal(empty, NeverAbort(), true, nullptr, 0, 1);
}
