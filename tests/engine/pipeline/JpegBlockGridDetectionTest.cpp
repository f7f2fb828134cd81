// JPEG block-grid detection: phases of synthetic grids, flat and transparent
// planes, the window marking rule, cancellation and progress.
#include "engine/pipeline/JpegBlockGridDetection.h"

#include "engine/kernels/KernelTestSupport.h"
#include "image/MinStdRandom.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A grey plane of blocks whose boundaries lie between positions 8k + phase
// and 8k + phase + 1; neighbouring blocks differ by 40 grey levels (8-bit
// scale), and noise of up to +-noise levels runs inside, as in real JPEG
// blocks. 16-bit planes hold the same picture at 128 times the scale.
template <typename T>
void fillGrid(SingleChannelImage<T> &plane, int phaseX, int phaseY, int noise)
{
    const int scale = sizeof(T) == 1 ? 1 : 128;
    MinStdRandom random(17);
    const Rect b = plane.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x) {
            const int bx = (x + 8 - phaseX - 1) / 8;
            const int by = (y + 8 - phaseY - 1) / 8;
            const int level = 60 + 40 * ((bx * 3 + by * 5) % 4);
            const int n = noise > 0 ? random.nextBelow(2 * noise + 1) - noise : 0;
            plane.at(x, y) = T((level + n) * scale);
        }
}

template <typename T>
class JpegBlockGridTyped : public ::testing::Test
{
};
using SampleTypes = ::testing::Types<unsigned char, unsigned short>;
TYPED_TEST_SUITE(JpegBlockGridTyped, SampleTypes);

} // namespace

TYPED_TEST(JpegBlockGridTyped, FindsThePhaseOfNoisyGrids)
{
    using T = TypeParam;
    NeverAbort never;
    for (int phase = 0; phase < 8; ++phase) {
        const int phaseY = (phase + 3) % 8; // different per axis, so the axes cannot be confused
        SingleChannelImage<T> plane(Rect(0, 0, 120, 88));
        fillGrid(plane, phase, phaseY, 3);
        JpegBlockGridJob<T> job{plane, plane, 8, &never, 0.0f};
        const BlockPhase found = detectJpegBlockGrid(job, nullptr);
        EXPECT_EQ(found.x, phase);
        EXPECT_EQ(found.y, phaseY);
        EXPECT_GT(job.blockiness, 1.5f) << "phase " << phase;
    }
}

TYPED_TEST(JpegBlockGridTyped, PlanesWithoutAGridGivePhaseZeroAndNoBlockiness)
{
    using T = TypeParam;
    struct Case
    {
        const char *name;
        Rect bounds;
        int phase;
        int noise;
        bool flat;
    };
    const Case cases[] = {
        {"flat plane", Rect(0, 0, 64, 64), 0, 0, true},
        // Only the first pixel after each boundary scores, so every window
        // holds a 0 and nothing is marked.
        {"flat blocks", Rect(0, 0, 64, 64), 3, 0, false},
        {"too small to scan", Rect(0, 0, 5, 40), 3, 3, false},
    };
    for (const Case &c : cases) {
        SingleChannelImage<T> plane(c.bounds);
        if (c.flat)
            plane.fill(T(sizeof(T) == 1 ? 90 : 11520));
        else
            fillGrid(plane, c.phase, c.phase, c.noise);
        JpegBlockGridJob<T> job{plane, plane, 8, nullptr, -1.0f};
        const BlockPhase found = detectJpegBlockGrid(job, nullptr);
        EXPECT_EQ(found.x, 0) << c.name;
        EXPECT_EQ(found.y, 0) << c.name;
        if (c.flat || c.noise == 0) {
            EXPECT_EQ(job.blockiness, 0.0f) << c.name;
        }
    }
}

TYPED_TEST(JpegBlockGridTyped, TransparentPixelsTakeNoPart)
{
    using T = TypeParam;
    SingleChannelImage<T> plane(Rect(0, 0, 64, 64));
    fillGrid(plane, 5, 5, 3);
    Image<T> source(PixelLayout::rgba(), plane.bounds());
    source.fill(0); // alpha 0 everywhere
    JpegBlockGridJob<T> job{source, plane, 8, nullptr, -1.0f};
    const BlockPhase found = detectJpegBlockGrid(job, nullptr);
    EXPECT_EQ(found.x, 0);
    EXPECT_EQ(found.y, 0);
    EXPECT_EQ(job.blockiness, 0.0f);

    // A transparent left half leaves the grid of the right half to be found.
    const T full = T(sizeof(T) == 1 ? 255 : 32768);
    for (int y = 0; y < 64; ++y)
        for (int x = 32; x < 64; ++x)
            source.pixel(x, y)[3] = full;
    const BlockPhase half = detectJpegBlockGrid(job, nullptr);
    EXPECT_EQ(half.x, 5);
    EXPECT_EQ(half.y, 5);
    EXPECT_GT(job.blockiness, 1.5f);
}

TEST(JpegBlockGrid, MarksTheFirstLargestEntryOfCompleteWindowsWithoutZeros)
{
    std::vector<bool> marks;
    // Length 16: only window 1 (positions 1 to 8) is judged.
    std::vector<std::int64_t> profile = {0, 1, 5, 2, 9, 3, 9, 1, 1, 50, 50, 50, 50, 50, 50, 50};
    markBlockPeaks(marks, profile, 8);
    ASSERT_EQ(marks.size(), 16u);
    for (std::size_t i = 0; i < marks.size(); ++i)
        EXPECT_EQ(marks[i], i == 4) << i; // the first of the two nines

    // A zero anywhere in a window keeps it unmarked.
    profile = std::vector<std::int64_t>(25, 2);
    profile[3] = 0;
    profile[12] = 7;
    markBlockPeaks(marks, profile, 8);
    EXPECT_EQ(std::count(marks.begin(), marks.end(), true), 2); // windows 2 and 3
    EXPECT_TRUE(marks[12]);
    EXPECT_TRUE(marks[17]);
}

TEST(JpegBlockGrid, CancelLeavesTheBlockinessUnwritten)
{
    SingleChannelImage<unsigned char> plane(Rect(0, 0, 64, 64));
    fillGrid(plane, 2, 2, 3);
    for (int allowed : {0, 5, 60}) { // in the horizontal scan, the vertical scan, the measure
        CountingAbort abort(allowed);
        JpegBlockGridJob<unsigned char> job{plane, plane, 8, &abort, -1.0f};
        EXPECT_THROW(detectJpegBlockGrid(job, nullptr), RenderAbortException) << allowed;
        EXPECT_EQ(job.blockiness, -1.0f);
    }
}

TEST(JpegBlockGrid, ProgressRisesWithinEachScanAndStaysBelowOne)
{
    SingleChannelImage<unsigned char> plane(Rect(0, 0, 300, 200));
    fillGrid(plane, 1, 6, 3);
    RecordingSink sink;
    JpegBlockGridJob<unsigned char> job{plane, plane, 8, nullptr, 0.0f};
    detectJpegBlockGrid(job, &sink);
    ASSERT_GE(sink.values.size(), 40u); // about 25 lines per scan
    for (std::size_t i = 1; i < sink.values.size(); ++i) {
        EXPECT_GE(sink.values[i], 0.0);
        EXPECT_LT(sink.values[i], 1.0);
        const bool sameScan = (sink.values[i] < 0.25) == (sink.values[i - 1] < 0.25);
        if (sameScan) {
            EXPECT_GT(sink.values[i], sink.values[i - 1]);
        }
    }
}

TEST(JpegBlockGrid, RejectsASourceThatDoesNotCoverThePlane)
{
    SingleChannelImage<unsigned char> plane(Rect(0, 0, 32, 32));
    SingleChannelImage<unsigned char> source(Rect(0, 0, 16, 32));
    JpegBlockGridJob<unsigned char> job{source, plane, 8, nullptr, 0.0f};
    EXPECT_THROW(detectJpegBlockGrid(job, nullptr), std::invalid_argument);
}
