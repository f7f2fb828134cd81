// Tile-parallel scaling: the tiles together give exactly what one resample
// call gives, also where no thread can be had and the caller scales them
// all, and the tiles' results fold into one status.
#include "ThreadRefusal.h"
#include "image/Allocation.h"
#include "image/ImageResize.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Both layouts have three colour channels; the flag adds a fourth, so buffers used with RGBA are
// made with 4 samples per pixel and those used with RGB with 3.
const PixelLayout RGB(0, 3, false);
const PixelLayout RGBA(0, 3, true);

// Writes through an Image that wraps the buffer, so the buffer itself gets the pixels. Blocks of 5
// samples by 3 rows alternate between noise and a ramp: at i = 5, y = 0 the sum 1 + 0 is odd and
// gives noise, at i = 7, y = 4 the sum 1 + 1 is even and gives (679 + 52) % 256 = 219 for 8 bits.
// A fixed seed repeats the same picture on each run.
template <typename T>
void fillRandom(const BFImageBuffer &buffer, const PixelLayout &layout, unsigned seed)
{
    Image<T> img(layout, buffer);
    std::mt19937 rng(seed);
    // The largest noise value, itself included, hence the modulus max + 1. For 16 bits it is
    // 32768, not 65535.
    const int max = sizeof(T) == 1 ? 255 : 32768;
    const Rect b = img.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int i = 0; i < b.width() * img.pixelStride; ++i)
            img.row(y)[i] = T((i / 5 + y / 3) % 2 ? rng() % (max + 1) : (i * 97 + y * 13) % (max + 1));
}

// Works on bytes whatever the sample size: 0xAB makes 16-bit samples of 0xABAB. The tests use it
// to mark pixels that a call should leave alone or must overwrite.
void fillBytes(const BFImageBuffer &buffer, unsigned char value)
{
    std::memset(buffer.data, value, buffer.byteCount());
}

// Compares by coordinates, row by row, so the two buffers may have different bounds and strides.
// The area must lie inside both, and both must have the same bytes per pixel, since the length is
// taken from a alone.
bool samePixels(const BFImageBuffer &a, const BFImageBuffer &b, const Rect &area)
{
    const std::size_t n = std::size_t(area.width()) * std::size_t(a.bytesPerPixel);
    for (int y = area.top; y < area.bottom; ++y)
        if (std::memcmp(a.pixelAddress(area.left, y), b.pixelAddress(area.left, y), n) != 0)
            return false;
    return true;
}

bool allBytes(const BFImageBuffer &a, const Rect &area, unsigned char value)
{
    const std::size_t n = std::size_t(area.width()) * std::size_t(a.bytesPerPixel);
    for (int y = area.top; y < area.bottom; ++y)
        for (std::size_t i = 0; i < n; ++i)
            if (a.pixelAddress(area.left, y)[i] != value)
                return false;
    return true;
}

// One resample call over the whole destination, with the tent filter.
template <typename T>
void singleResample(const BFImageBuffer &destination, const BFImageBuffer &source,
                    const PixelLayout &layout, const Rect &sourceRect, const Rect &destinationRect)
{
    Image<T> dst(layout, destination);
    const Image<T> src(layout, source);
    dst.resample(src, sourceRect, destinationRect, 1);
}

// The bounds say which pixels the buffers hold; the two rectangles define the scale, sourceRect
// being mapped onto destinationRect. They need not agree: "part of the destination" maps onto 60 x
// 45 pixels but holds only columns 5 to 49 and rows 5 to 39.
struct Job {
    const char *name;
    Rect sourceBounds, sourceRect, destinationRect, destinationBounds;
};

const Job Jobs[] = {
    {"enlargement", Rect(0, 0, 37, 23), Rect(0, 0, 37, 23), Rect(0, 0, 101, 67),
     Rect(0, 0, 101, 67)},
    {"reduction", Rect(0, 0, 120, 90), Rect(0, 0, 120, 90), Rect(0, 0, 41, 29), Rect(0, 0, 41, 29)},
    {"source sub-rectangle", Rect(-10, -10, 70, 50), Rect(10, 5, 60, 45), Rect(0, 0, 90, 70),
     Rect(0, 0, 90, 70)},
    {"part of the destination", Rect(0, 0, 50, 40), Rect(0, 0, 50, 40), Rect(0, 0, 60, 45),
     Rect(5, 5, 50, 40)},
    {"tiny destination", Rect(0, 0, 20, 20), Rect(0, 0, 20, 20), Rect(0, 0, 5, 3), Rect(0, 0, 5, 3)},
    {"single row", Rect(0, 0, 20, 1), Rect(0, 0, 20, 1), Rect(0, 0, 33, 1), Rect(0, 0, 33, 1)},
};

// The reference result is computed once per job, then compared with every tile count from 1 to 16.
// The 5 x 3 destination has 15 pixels, so with 16 tiles at least one tile has no area, and that
// must not disturb the rest.
template <typename T>
void tilesEqualOneCall(const PixelLayout &layout)
{
    for (const Job &job : Jobs) {
        BFImageBuffer source(job.sourceBounds, sizeof(T), layout.totalChannels);
        fillRandom<T>(source, layout, 17);
        BFImageBuffer expected(job.destinationBounds, sizeof(T), layout.totalChannels);
        fillBytes(expected, 0xAB);
        singleResample<T>(expected, source, layout, job.sourceRect, job.destinationRect);
        for (int tiles = 1; tiles <= 16; ++tiles) {
            BFImageBuffer destination(job.destinationBounds, sizeof(T), layout.totalChannels);
            // Deliberately a different byte from the 0xAB under the expected pixels: a pixel that
            // neither call writes would otherwise compare equal.
            fillBytes(destination, 0xCD);
            const BFResult result =
                ImageResize::scaleInTiles(destination, source, sizeof(T), layout, job.sourceRect,
                                          job.destinationRect, 1, tiles);
            EXPECT_EQ(result.code, 0);
            EXPECT_TRUE(samePixels(destination, expected, job.destinationBounds))
                << job.name << ", " << tiles << " tiles, " << sizeof(T) * 8 << " bits";
        }
    }
}

// Removes the hook at the end of the scope, also when a test leaves it early. It sets null rather
// than the hook that was there before, so guards cannot be nested.
struct HookGuard {
    explicit HookGuard(AllocationFailureHook hook) { setAllocationFailureHook(hook); }
    ~HookGuard() { setAllocationFailureHook(nullptr); }
};

// Atomic because tiles may allocate on several threads at once. The count starts at 0, so a
// failAtCall of -1 matches no call.
std::atomic<int> allocationCalls{0};
std::atomic<int> failAtCall{-1};

// fetch_add returns the count before the increment, so each call gets its own number and exactly
// one can match: with failAtCall at 5 the sixth allocation is refused.
bool failOneCall(std::size_t)
{
    return allocationCalls.fetch_add(1) == failAtCall.load();
}

} // namespace

TEST(ImageResizeTest, TilesGiveTheBytesOfOneResample8Bit)
{
    tilesEqualOneCall<unsigned char>(RGB);
}

TEST(ImageResizeTest, TilesGiveTheBytesOfOneResample16Bit)
{
    tilesEqualOneCall<unsigned short>(RGBA);
}

TEST(ImageResizeTest, LargeReductionInEightTiles)
{
    BFImageBuffer source(Rect(0, 0, 1000, 800), 1, 3);
    fillRandom<unsigned char>(source, RGB, 5);
    BFImageBuffer expected(Rect(0, 0, 500, 400), 1, 3);
    singleResample<unsigned char>(expected, source, RGB, source.bounds, expected.bounds);
    BFImageBuffer destination(Rect(0, 0, 500, 400), 1, 3);
    EXPECT_EQ(ImageResize::scaleInTiles(destination, source, 1, RGB, source.bounds,
                                        destination.bounds, 1, 8)
                  .code,
              0);
    EXPECT_TRUE(samePixels(destination, expected, destination.bounds));
}

// Each of these numbers, even the negative one, must give the pixels of filter 1, which the
// reference uses, and none may be rejected.
TEST(ImageResizeTest, TheFilterNumberIsNotConsulted)
{
    BFImageBuffer source(Rect(0, 0, 30, 20), 2, 3);
    fillRandom<unsigned short>(source, RGB, 8);
    BFImageBuffer expected(Rect(0, 0, 47, 31), 2, 3);
    singleResample<unsigned short>(expected, source, RGB, source.bounds, expected.bounds);
    for (int filter : {0, 2, 3, 6, -1}) {
        BFImageBuffer destination(expected.bounds, 2, 3);
        EXPECT_EQ(ImageResize::scaleInTiles(destination, source, 2, RGB, source.bounds,
                                            destination.bounds, filter, 4)
                      .code,
                  0);
        EXPECT_TRUE(samePixels(destination, expected, destination.bounds)) << filter;
    }
}

TEST(ImageResizeTest, NothingToDo)
{
    BFImageBuffer source(Rect(0, 0, 30, 20), 1, 3);
    fillRandom<unsigned char>(source, RGB, 1);
    BFImageBuffer destination(Rect(0, 0, 40, 30), 1, 3);
    // Without a positive tile count there is no work: the status is still success and the
    // destination keeps its bytes.
    for (int tiles : {0, -1, -100}) {
        fillBytes(destination, 0x5A);
        EXPECT_EQ(ImageResize::scaleInTiles(destination, source, 1, RGB, source.bounds,
                                            destination.bounds, 1, tiles)
                      .code,
                  0);
        EXPECT_TRUE(allBytes(destination, destination.bounds, 0x5A)) << tiles;
    }
    // Bytes per sample other than 1 or 2.
    for (int bytes : {4, 0, 3}) {
        // Unlike a tile count of zero this is an error, and it must be found before anything is
        // written.
        fillBytes(destination, 0x5A);
        EXPECT_EQ(ImageResize::scaleInTiles(destination, source, bytes, RGB, source.bounds,
                                            destination.bounds, 1, 4)
                      .code,
                  -1);
        EXPECT_TRUE(allBytes(destination, destination.bounds, 0x5A)) << bytes;
    }
    // An empty destination: no tile of non-zero area.
    BFImageBuffer empty(Rect(0, 0, 0, 30), 1, 3);
    // The emptiness comes from the buffer's bounds, which are 0 wide; the destination rectangle
    // itself has an area of 40 x 30.
    EXPECT_EQ(ImageResize::scaleInTiles(empty, source, 1, RGB, source.bounds, Rect(0, 0, 40, 30),
                                        1, 8)
                  .code,
              0);
}

// Both rectangles are 50 x 50, so nothing is scaled. The copy is expected at equal coordinates,
// not shifted by the 10 pixels between the rectangles, and over the overlap of the two buffers'
// bounds: 0 to 60 and 40 to 80 share 40 to 60.
TEST(ImageResizeTest, EqualSizesCopyTheOverlap)
{
    BFImageBuffer source(Rect(0, 0, 60, 60), 1, 3);
    fillRandom<unsigned char>(source, RGB, 2);
    BFImageBuffer destination(Rect(40, 40, 80, 80), 1, 3);
    fillBytes(destination, 0x11);
    EXPECT_EQ(ImageResize::scaleInTiles(destination, source, 1, RGB, Rect(10, 10, 60, 60),
                                        Rect(0, 0, 50, 50), 1, 6)
                  .code,
              0);
    EXPECT_TRUE(samePixels(destination, source, Rect(40, 40, 60, 60)));
    // This strip and the one below it, together with the copied square, make up the whole 40 x 40
    // destination, so a write outside the overlap would be noticed.
    EXPECT_TRUE(allBytes(destination, Rect(60, 40, 80, 80), 0x11));
    EXPECT_TRUE(allBytes(destination, Rect(40, 60, 60, 80), 0x11));
}

TEST(ImageResizeTest, MakeScaleTiles)
{
    boost::shared_ptr<Image<unsigned char>> dst(new Image<unsigned char>(RGB, Rect(0, 0, 100, 100)));
    boost::shared_ptr<Image<unsigned char>> src(new Image<unsigned char>(RGB, Rect(0, 0, 10, 10)));
    const auto tiles = ImageResize::makeScaleTiles<unsigned char>(dst, src, Rect(1, 2, 3, 4),
                                                                  Rect(5, 6, 7, 8), 3, 5);
    // Two tiles to a row, and the odd fifth takes a full row. The heights keep the areas equal: 50
    // x 40 and 100 x 20 are both 2000 pixels.
    const Rect expected[] = {Rect(0, 0, 50, 40), Rect(50, 0, 100, 40), Rect(0, 40, 50, 80),
                             Rect(50, 40, 100, 80), Rect(0, 80, 100, 100)};
    ASSERT_EQ(tiles.size(), 5u);
    for (std::size_t i = 0; i < 5; ++i) {
        const auto &t = *tiles[i];
        EXPECT_EQ(t.destination->bounds(), expected[i]);
        // A tile is a window into dst: it owns no pixels, starts at dst's own address for that
        // corner and steps by dst's row stride.
        EXPECT_FALSE(t.destination->pixels.ownsData);
        EXPECT_EQ(t.destination->pixel(expected[i].left, expected[i].top),
                  dst->pixel(expected[i].left, expected[i].top));
        EXPECT_EQ(t.destination->rowStride, dst->rowStride);
        EXPECT_EQ(t.source, src);
        // The rectangles are passed on whole, not cut down to the tile, so every tile works from
        // the same mapping as a single call would.
        EXPECT_EQ(t.sourceRect, Rect(1, 2, 3, 4));
        EXPECT_EQ(t.destinationRect, Rect(5, 6, 7, 8));
        EXPECT_EQ(t.filterType, 3);
    }
    EXPECT_TRUE(ImageResize::makeScaleTiles<unsigned char>(dst, src, Rect(), Rect(), 1, 0).empty());

    // A destination too small for the count: empty tiles are skipped.
    boost::shared_ptr<Image<unsigned char>> small(new Image<unsigned char>(RGB, Rect(0, 0, 3, 2)));
    const auto few = ImageResize::makeScaleTiles<unsigned char>(small, src, Rect(), Rect(), 1, 16);
    EXPECT_GE(few.size(), 1u);
    // Six pixels cannot be divided into more than six tiles that have an area.
    EXPECT_LE(few.size(), 6u);
    for (const auto &t : few)
        EXPECT_FALSE(t->destination->bounds().isEmpty());
}

TEST(ImageResizeTest, OneTileOutOfMemoryGivesMinus108)
{
    // 100 x 100 in 5 tiles: four 50 x 40 and one 100 x 20 strip; only the
    // strip needs a ring of 100 x 3 samples x 4 rows of floats.
    BFImageBuffer source(Rect(0, 0, 30, 30), 1, 3);
    fillRandom<unsigned char>(source, RGB, 3);
    // Computed before the hook is installed: one resample over the full width of 100 would ask for
    // the same ring size and be refused too.
    BFImageBuffer expected(Rect(0, 0, 100, 100), 1, 3);
    singleResample<unsigned char>(expected, source, RGB, source.bounds, expected.bounds);
    BFImageBuffer destination(Rect(0, 0, 100, 100), 1, 3);
    fillBytes(destination, 0x33);
    BFResult result;
    {
        // Picks the strip by size: with 4-byte floats its ring takes 4800 bytes, while a tile 50
        // wide needs 2400.
        HookGuard guard([](std::size_t bytes) { return bytes == 100 * 3 * 4 * sizeof(float); });
        result = ImageResize::scaleInTiles(destination, source, 1, RGB, source.bounds,
                                           destination.bounds, 1, 5);
    }
    EXPECT_EQ(result.code, -108);
    // The other tiles ran to the end.
    EXPECT_TRUE(samePixels(destination, expected, Rect(0, 0, 100, 80)));
    // The strip keeps its fill because the ring is needed before its first row can be written.
    EXPECT_TRUE(allBytes(destination, Rect(0, 80, 100, 100), 0x33));
}

TEST(ImageResizeTest, AnyOneFailingAllocationGivesMinus108)
{
    BFImageBuffer source(Rect(0, 0, 40, 40), 2, 4);
    fillRandom<unsigned short>(source, RGBA, 4);
    BFImageBuffer destination(Rect(0, 0, 90, 70), 2, 4);
    // Each tile makes four allocations; fail one of them, wherever it falls.
    for (int call : {0, 5, 17, 30}) {
        allocationCalls = 0;
        failAtCall = call;
        BFResult result;
        {
            HookGuard guard(failOneCall);
            result = ImageResize::scaleInTiles(destination, source, 2, RGBA, source.bounds,
                                               destination.bounds, 1, 12);
        }
        EXPECT_EQ(result.code, -108) << call;
        // Shows that the chosen allocation was really asked for, so the status comes from the
        // refusal.
        EXPECT_GT(allocationCalls.load(), call);
    }
    failAtCall = -1;
}

// A machine that refuses every thread (a user limited to one process):
// the caller scales every tile itself, and the result is that of one
// resample. Qt's blocking map waited for ever for the helpers it handed to
// threads the system refused.
namespace {

// Runs in the child process of the death test and never returns. It reports on stderr, which is
// what EXPECT_EXIT matches, and leaves through _exit, which skips static destructors and exit
// handlers.
[[noreturn]] void scaleAsAUserRefusedEveryThread()
{
    threadrefusal::watchdog(60);
    // Status 3 makes the test fail when the limit cannot be set, instead of passing with threads
    // available.
    if (!threadrefusal::limitToProcesses(1)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    BFImageBuffer source(Rect(0, 0, 400, 300), 1, 3);
    fillRandom<unsigned char>(source, RGB, 9);
    BFImageBuffer expected(Rect(0, 0, 130, 97), 1, 3);
    singleResample<unsigned char>(expected, source, RGB, source.bounds, expected.bounds);
    BFImageBuffer destination(expected.bounds, 1, 3);
    const int result = ImageResize::scaleInTiles(destination, source, 1, RGB, source.bounds, destination.bounds,
                                                 1, 8);
    // The exit status is 0 even if the pixels differ, so the comparison is judged by this text.
    std::fprintf(stderr, "result %d, %s\n", result,
                 samePixels(destination, expected, destination.bounds) ? "as one resample" : "other pixels");
    ::_exit(0);
}

} // namespace

TEST(ImageResizeTest, WithEveryThreadRefusedTheCallerScalesTheTilesItself)
{
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The process limit is set inside the child, so the tests that run afterwards in the parent
    // are not affected. Both the status and the message must match.
    EXPECT_EXIT(scaleAsAUserRefusedEveryThread(), ::testing::ExitedWithCode(0), "result 0, as one resample");
}
