// JPEG block-grid repair: the step reduction, the ramp between flat blocks,
// the grid, the alpha gate, strength limits and cancellation.
#include "engine/kernels/JpegBlockRepair.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// One call of reduceStep: the two pixels, the limit L, the weight, and the pixels expected
// afterwards. The same numbers have to hold for 8-bit and 16-bit samples.
struct StepCase
{
    int a;
    int b;
    int limit;
    double w;
    int expectedA;
    int expectedB;
};

// Builds an image one row high with each value copied to the colour channels. The caller owns the
// returned pointer, and an alpha channel in the layout would not be set here.
template <typename T>
Image<T> *rowImage(const std::vector<int> &values, const PixelLayout &layout = PixelLayout::singleChannel())
{
    auto *image = new Image<T>(layout, Rect(0, 0, int(values.size()), 1));
    for (std::size_t x = 0; x < values.size(); ++x)
        for (int c = 0; c < layout.colourChannels; ++c)
            image->pixel(int(x), 0)[c] = T(values[x]);
    return image;
}

// Reads one channel of the top row as int, so that 8-bit and 16-bit results compare against the
// same expected list.
template <typename T>
std::vector<int> rowValues(const Image<T> &image, int channel = 0)
{
    std::vector<int> out;
    for (int x = image.bounds().left; x < image.bounds().right; ++x)
        out.push_back(image.pixel(x, image.bounds().top)[channel]);
    return out;
}

} // namespace

TEST(JpegBlockRepair, ReduceStep)
{
    // The limit caps how much of a large step is removed: for 200 and 50 it is 80 * 0.75 = 60,
    // half from each side, giving 170 and 80. In the last case each side would move by 120, so the
    // second pixel would reach -40 and stops at 0.
    const StepCase cases[] = {
        {10, 20, 80, 0.5, 12, 18},   // a block step shrinks by about w
        {13, 10, 80, 0.75, 12, 11},  // odd steps round towards the first pixel
        {10, 13, 80, 0.75, 11, 12},
        {11, 10, 80, 0.75, 11, 10},  // a step of one survives
        {200, 50, 80, 0.75, 170, 80}, // an edge shrinks by about L * w
        {50, 200, 10, 0.5, 53, 197},
        {7, 7, 1, 0.75, 7, 7},
        {0, 80, 80, 3.0, 120, 0},    // a weight past the range is clamped, not wrapped
    };
    for (const StepCase &c : cases) {
        unsigned char a = (unsigned char)c.a;
        unsigned char b = (unsigned char)c.b;
        reduceStep(a, b, c.limit, c.w);
        EXPECT_EQ(int(a), c.expectedA) << c.a << "," << c.b;
        EXPECT_EQ(int(b), c.expectedB) << c.a << "," << c.b;
        unsigned short a16 = (unsigned short)c.a;
        unsigned short b16 = (unsigned short)c.b;
        reduceStep(a16, b16, c.limit, c.w);
        EXPECT_EQ(int(a16), c.expectedA);
        EXPECT_EQ(int(b16), c.expectedB);
    }
    unsigned short hi = 32700;
    unsigned short lo = 32768;
    reduceStep(hi, lo, 80, 3.0);
    EXPECT_LE(int(lo), 32768);
}

TEST(JpegBlockRepair, FlatStepBecomesARampWhateverTheStrength)
{
    // The step of 16 is spread over eight pixels, 2 per pixel, starting half a step in: 100 + 1 =
    // 101, then 103, up to 115.
    const std::vector<int> expected{101, 103, 105, 107, 109, 111, 113, 115};
    for (float strength : {0.0f, 0.5f, 1.0f}) {
        for (float blockiness : {1.5f, 3.0f, 6.0f, 20.0f}) {
            // Phase 3 with block size 8 puts the line between columns 3 and 4, so both blocks have
            // the four equal pixels that a ramp needs.
            std::unique_ptr<Image<unsigned char>> image(
                rowImage<unsigned char>({100, 100, 100, 100, 116, 116, 116, 116}, PixelLayout::rgb()));
            repairJpegBlocks(strength, blockiness, Point(0, 0), *image, 3, 0, 8, NeverAbort(), nullptr);
            for (int c = 0; c < 3; ++c)
                EXPECT_EQ(rowValues(*image, c), expected) << strength << " " << blockiness;

            std::unique_ptr<Image<unsigned short>> image16(
                rowImage<unsigned short>({100, 100, 100, 100, 116, 116, 116, 116}));
            repairJpegBlocks(strength, blockiness, Point(0, 0), *image16, 3, 0, 8, NeverAbort(), nullptr);
            EXPECT_EQ(rowValues(*image16), expected);
        }
    }
    // Downwards the ramp mirrors, and the clamp keeps it in range.
    std::unique_ptr<Image<unsigned char>> down(rowImage<unsigned char>({255, 255, 255, 255, 0, 0, 0, 0}));
    // Each pixel drops by 255 / 8 = 31.875, starting half of that below 255: 239.06, 207.19 and so
    // on down to 15.94, each rounded to nearest.
    repairJpegBlocks(1.0f, 6.0f, Point(0, 0), *down, 3, 0, 8, NeverAbort(), nullptr);
    EXPECT_EQ(rowValues(*down), (std::vector<int>{239, 207, 175, 143, 112, 80, 48, 16}));
}

TEST(JpegBlockRepair, BelowBlockiness15NothingChanges)
{
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 24, 24));
    fillPattern(image, 255);
    const std::vector<unsigned char> before = samplesOf(image);
    RecordingSink sink;
    // With its default allowance this tester never aborts and only counts the questions.
    CountingAbort counting;
    // Just under the threshold the repair returns before it asks about an abort or reports
    // progress, hence the zero count and the empty sink.
    repairJpegBlocks(1.0f, 1.49f, Point(0, 0), image, 3, 3, 8, counting, &sink);
    EXPECT_EQ(samplesOf(image), before);
    EXPECT_TRUE(sink.values.empty());
    EXPECT_EQ(counting.calls.load(), 0);
}

TEST(JpegBlockRepair, AtBlockiness15OnlyRampsChangeTheImage)
{
    // L = 1: every step reduction rounds to nothing.
    Image<unsigned short> image(PixelLayout::rgb(), Rect(0, 0, 32, 32));
    // The result relies on the pattern having no flat blocks beside a grid line. On flat blocks a
    // blockiness of 1.5 does change pixels, as the ramp test shows.
    fillPattern(image, 32768);
    const std::vector<unsigned short> before = samplesOf(image);
    repairJpegBlocks(1.0f, 1.5f, Point(0, 0), image, 7, 7, 8, NeverAbort(), nullptr);
    EXPECT_EQ(samplesOf(image), before);
}

TEST(JpegBlockRepair, LinesNearTheEdgeReduceOnlyPairsInside)
{
    // Grid line between columns 1 and 2: two pixels before it, so no ramp.
    // Strength 1 and full blockiness: W = 0.75, L = 80.
    std::unique_ptr<Image<unsigned char>> image(
        rowImage<unsigned char>({100, 100, 116, 116, 116, 116, 116, 116}));
    // The pair at the line moves most, from 100 and 116 to 105 and 111, and the pixels next to it
    // move by one level. There is nothing left of column 0 to pair up, and column 4 onwards keeps
    // 116.
    repairJpegBlocks(1.0f, 6.0f, Point(0, 0), *image, 1, 0, 8, NeverAbort(), nullptr);
    EXPECT_EQ(rowValues(*image), (std::vector<int>{101, 105, 111, 115, 116, 116, 116, 116}));
}

TEST(JpegBlockRepair, GridLinesLeftOfAndAboveTheOriginAreRepairedToo)
{
    // Origin (10, 10), phase 3: grid columns 5, 13, 21 and grid rows alike;
    // column 5 and row 5 lie before the origin.
    Image<unsigned char> image(PixelLayout::singleChannel(), Rect(0, 0, 24, 24));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            image.pixel(x, y)[0] = (x <= 5 ? 100 : 116);
    // The phase is counted from the origin: 10 + 3 = 13, then steps of 8 both ways. The other
    // lines lie in even areas, where there is no step to remove, so only the line after column 5
    // shows.
    repairJpegBlocks(1.0f, 6.0f, Point(10, 10), image, 3, 3, 8, NeverAbort(), nullptr);
    // The ramp covers four pixels on each side of the line, columns 2 to 9, running from 101 to
    // 115.
    EXPECT_EQ(image.pixel(2, 0)[0], 101);
    EXPECT_EQ(image.pixel(5, 0)[0], 107);
    EXPECT_EQ(image.pixel(6, 0)[0], 109);
    EXPECT_EQ(image.pixel(9, 0)[0], 115);

    // The same picture turned on its side checks the downward pass, with the ramp now in rows 2 to
    // 9.
    Image<unsigned char> rows(PixelLayout::singleChannel(), Rect(0, 0, 24, 24));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            rows.pixel(x, y)[0] = (y <= 5 ? 100 : 116);
    repairJpegBlocks(1.0f, 6.0f, Point(10, 10), rows, 3, 3, 8, NeverAbort(), nullptr);
    EXPECT_EQ(rows.pixel(0, 2)[0], 101);
    EXPECT_EQ(rows.pixel(0, 9)[0], 115);

    // A phase past the block size wraps around; so does a negative one.
    Image<unsigned char> wrapped(PixelLayout::singleChannel(), Rect(0, 0, 24, 24));
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            wrapped.pixel(x, y)[0] = (x <= 5 ? 100 : 116);
    // Modulo 8, both 3 - 16 = -13 and 3 + 8 = 11 come to 3, so the result must equal that of the
    // first image.
    repairJpegBlocks(1.0f, 6.0f, Point(10, 10), wrapped, 3 - 16, 3 + 8, 8, NeverAbort(), nullptr);
    EXPECT_EQ(samplesOf(wrapped), samplesOf(image));
}

TEST(JpegBlockRepair, StrengthIsLimitedToTheRepairRange)
{
    // Each pair holds a strength and the one it must behave like. NaN fails every ordered
    // comparison, so it can slip through a plain range check; here it has to act as 0.
    for (const auto &limits : {std::make_pair(5.0f, 1.0f), std::make_pair(-2.0f, 0.0f),
                              std::make_pair(std::nanf(""), 0.0f)}) {
        Image<unsigned char> out(PixelLayout::rgb(), Rect(0, 0, 40, 40));
        // Both images get the same seed, so any difference afterwards comes from the strength
        // alone.
        fillPattern(out, 255, 5);
        Image<unsigned char> inRange(PixelLayout::rgb(), Rect(0, 0, 40, 40));
        fillPattern(inRange, 255, 5);
        repairJpegBlocks(limits.first, 6.0f, Point(0, 0), out, 2, 5, 8, NeverAbort(), nullptr);
        repairJpegBlocks(limits.second, 6.0f, Point(0, 0), inRange, 2, 5, 8, NeverAbort(), nullptr);
        EXPECT_EQ(samplesOf(out), samplesOf(inRange)) << limits.first;
    }
}

TEST(JpegBlockRepair, TransparentPixelsBesideALineKeepTheLine)
{
    // RGBA; the line between columns 3 and 4 in every row, blocks not flat.
    Image<unsigned char> image(PixelLayout::rgba(), Rect(0, 0, 8, 2));
    // The values vary within each block, which rules out the ramp and leaves only the step
    // reduction. Row phase 7 puts no horizontal line inside an image of two rows.
    const int values[8] = {90, 100, 95, 100, 130, 120, 125, 120};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 8; ++x) {
            for (int c = 0; c < 3; ++c)
                image.pixel(x, y)[c] = (unsigned char)values[x];
            image.pixel(x, y)[3] = 255;
        }
    image.pixel(4, 0)[3] = 0; // row 0: the pixel after the line is transparent
    image.pixel(6, 1)[3] = 0; // row 1: only the outer pairs touching column 6 are skipped
    repairJpegBlocks(1.0f, 6.0f, Point(0, 0), image, 3, 7, 8, NeverAbort(), nullptr);
    // A transparent pixel directly beside the line switches off the repair of that line for the
    // whole row, not just for the pair it belongs to.
    for (int x = 0; x < 8; ++x)
        for (int c = 0; c < 3; ++c)
            EXPECT_EQ(image.pixel(x, 0)[c], values[x]) << x;
    // In row 1 the pixels at the line are opaque and still change, while column 6 and column 7
    // beyond it keep their values. The alpha itself is never rewritten.
    EXPECT_NE(image.pixel(3, 1)[0], values[3]);
    EXPECT_NE(image.pixel(4, 1)[0], values[4]);
    EXPECT_EQ(image.pixel(6, 1)[0], values[6]);
    EXPECT_EQ(image.pixel(7, 1)[0], values[7]);
    EXPECT_EQ(image.pixel(6, 1)[3], 0);
}

TEST(JpegBlockRepair, OnePixelWideImagesAreRepairedDownwards)
{
    // There is no horizontal neighbour at all here, yet the downward pass must still run and build
    // the usual ramp around the line after row 3.
    Image<unsigned char> column(PixelLayout::singleChannel(), Rect(0, 0, 1, 8));
    for (int y = 0; y < 8; ++y)
        column.pixel(0, y)[0] = y < 4 ? 100 : 116;
    repairJpegBlocks(1.0f, 6.0f, Point(0, 0), column, 0, 3, 8, NeverAbort(), nullptr);
    EXPECT_EQ(samplesOf(column), (std::vector<unsigned char>{101, 103, 105, 107, 109, 111, 113, 115}));
}

TEST(JpegBlockRepair, AbortBeforeTheFirstRowAndProgress)
{
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 16, 8));
    fillPattern(image, 255);
    const std::vector<unsigned char> before = samplesOf(image);
    // The first question comes before any pixel is written, so the exception leaves the image as
    // it was and the second run starts from the same data.
    EXPECT_THROW(repairJpegBlocks(1.0f, 6.0f, Point(0, 0), image, 3, 3, 8, CountingAbort(0), nullptr),
                 RenderAbortException);
    EXPECT_EQ(samplesOf(image), before);

    RecordingSink sink;
    CountingAbort counting;
    repairJpegBlocks(1.0f, 6.0f, Point(0, 0), image, 3, 3, 8, counting, &sink);
    // One question for each of the 8 rows in the first pass, then one for each of the 16 columns
    // in the second.
    EXPECT_EQ(counting.calls.load(), 8 + 16);
    ASSERT_EQ(sink.values.size(), 24u);
    // Progress is reported before each row or column, with half the range for each pass. Row 7
    // gives 0.5 * 7 / 8 = 0.4375, the first column 0.5 and the last 0.96875, so 1.0 is not
    // reported.
    EXPECT_EQ(sink.values[0], 0.0);
    EXPECT_DOUBLE_EQ(sink.values[7], 0.5 * 7.0 / 8.0);
    EXPECT_EQ(sink.values[8], 0.5);
    EXPECT_DOUBLE_EQ(sink.values[23], 0.5 + 0.5 * 15.0 / 16.0);
}
