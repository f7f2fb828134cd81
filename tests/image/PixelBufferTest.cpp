// Pixel layouts, pixel buffers, and the "bad allocation" failure.
#include "image/Allocation.h"
#include "image/BFImageBuffer.h"
#include "image/PixelLayout.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Builds pixel buffers from a rectangle and a sample format, checks the strides, addresses,
// ownership and clipping that follow, then checks how pixel layouts compare and copy. The
// allocation failure hook is shared state that outlasts the call setting it, so this guard clears
// it when its scope ends and later tests can allocate again. It resets to null, not to an earlier
// hook, so guards should not be nested.
struct AllocationHookGuard {
    explicit AllocationHookGuard(AllocationFailureHook hook) { setAllocationFailureHook(hook); }
    ~AllocationHookGuard() { setAllocationFailureHook(nullptr); }
};

} // namespace

TEST(PixelBufferTest, PaddedRowBytesAndStrides)
{
    struct Case {
        Rect bounds;
        int bytesPerSample, samplesPerPixel;
        int rowBytes, pixelStride, rowStride, diagonalStride;
    };
    // rowBytes counts bytes, rounded up to a multiple of 4, while the strides count samples. In
    // the second case 5 * 3 * 2 = 30 bytes become 32, which is 16 samples a row, and one row plus
    // one pixel is 19.
    const Case cases[] = {
        {Rect(0, 0, 5, 2), 1, 3, 16, 3, 16, 19},  // 15 rounded up
        {Rect(0, 0, 5, 2), 2, 3, 32, 3, 16, 19},  // 30 rounded up
        {Rect(0, 0, 3, 2), 2, 4, 24, 4, 12, 16},  // already a multiple of 4
        {Rect(0, 0, 1, 1), 1, 1, 4, 1, 4, 5},
        {Rect(7, 7, 10, 9), 4, 1, 12, 1, 3, 4},   // float samples
        {Rect(0, 0, 0, 3), 1, 3, 0, 3, 0, 3},     // no pixels, still a valid buffer
    };
    for (const Case &c : cases) {
        BFImageBuffer b(c.bounds, c.bytesPerSample, c.samplesPerPixel);
        EXPECT_EQ(b.rowBytes, c.rowBytes);
        EXPECT_EQ(b.bytesPerPixel, c.bytesPerSample * c.samplesPerPixel);
        EXPECT_EQ(b.pixelStride, c.pixelStride);
        EXPECT_EQ(b.rowStride, c.rowStride);
        EXPECT_EQ(b.diagonalStride, c.diagonalStride);
        EXPECT_TRUE(b.ownsData);
        // This holds for the zero-width case too, where rowBytes is 0.
        EXPECT_NE(b.data, nullptr);
    }
}

TEST(PixelBufferTest, AddressingAndViews)
{
    BFImageBuffer owner(Rect(10, 20, 15, 23), 1, 3);
    EXPECT_EQ(owner.pixelAddress(10, 20), owner.data);
    EXPECT_EQ(owner.pixelAddress(11, 21), owner.data + owner.diagonalStride);
    // Addresses are relative to the bounds' corner (10, 20): two rows of 16 samples, padding
    // included, and four pixels of 3.
    EXPECT_EQ(owner.pixelAddress(14, 22), owner.data + 2 * 16 + 4 * 3);
    std::memset(owner.data, 0, owner.byteCount());
    owner.pixelAddress(12, 21)[1] = 77;

    {
        // The views live in an inner block so that they are gone before the owner's samples are
        // read again below.
        BFImageBuffer whole(owner);
        EXPECT_FALSE(whole.ownsData);
        EXPECT_EQ(whole.data, owner.data);
        EXPECT_EQ(whole.bounds, owner.bounds);
        EXPECT_EQ(whole.rowStride, owner.rowStride);

        BFImageBuffer part(owner, Rect(12, 21, 14, 23));
        EXPECT_FALSE(part.ownsData);
        EXPECT_EQ(part.data[1], 77);
        // A view keeps the owner's coordinates, so (13, 22) names the same sample in both.
        EXPECT_EQ(part.pixelAddress(13, 22), owner.pixelAddress(13, 22));
        part.data[0] = 5;
    }
    // Destroying the views leaves the samples to the owner.
    EXPECT_EQ(owner.pixelAddress(12, 21)[0], 5);
    EXPECT_EQ(owner.pixelAddress(12, 21)[1], 77);
}

TEST(PixelBufferTest, CopyFromClipsToBothBuffers)
{
    BFImageBuffer a(Rect(0, 0, 4, 4), 1, 1);
    BFImageBuffer b(Rect(2, 2, 6, 6), 1, 1);
    std::memset(a.data, 1, a.byteCount());
    std::memset(b.data, 9, b.byteCount());
    // The request exceeds both buffers. Their bounds share only (2, 2, 4, 4), so four pixels
    // become 9.
    a.copyFrom(Rect(0, 0, 100, 100), b);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*a.pixelAddress(x, y), (x >= 2 && y >= 2) ? 9 : 1) << x << "," << y;
}

TEST(PixelBufferTest, AllocationFailureThrowsBadAllocation)
{
    AllocationHookGuard guard([](std::size_t) { return true; });
    try {
        BFImageBuffer b(Rect(0, 0, 10, 10), 1, 3);
        FAIL() << "no exception";
    } catch (const std::bad_alloc &e) {
        EXPECT_EQ(std::string(e.what()), "bad allocation");
    }
}

// The row needs 2^30 * 2 * 4 = 2^33 bytes, which would wrap to 0 in 32-bit arithmetic.
TEST(PixelBufferTest, ImpossibleSizesThrowInsteadOfOverflowing)
{
    // A row of more than 2^31 bytes cannot be described by rowBytes.
    EXPECT_THROW(BFImageBuffer(Rect(0, 0, 1 << 30, 1), 2, 4), BadAllocation);
}

TEST(PixelLayoutTest, Equality)
{
    struct Case {
        PixelLayout a, b;
        bool equal;
    };
    // Mode 666 matches any mode tried here. The fourth constructor argument counts only when there
    // is alpha, and the last is ignored even then.
    const Case cases[] = {
        {PixelLayout(666, 3, false, 1, 1), PixelLayout(0, 3, false, 1, 1), true},
        {PixelLayout(0, 3, true, 0, 1), PixelLayout(0, 3, true, 1, 1), false},
        {PixelLayout(0, 3, false, 0, 1), PixelLayout(0, 3, false, 1, 1), true},
        {PixelLayout(0, 3, true, 1, 0), PixelLayout(0, 3, true, 1, 1), true},
        {PixelLayout(0, 3, false, 1, 1), PixelLayout(2, 3, false, 1, 1), false},
        {PixelLayout(0, 3, false, 1, 1), PixelLayout(0, 4, false, 1, 1), false},
        {PixelLayout(0, 3, false, 1, 1), PixelLayout(0, 3, true, 1, 1), false},
        {PixelLayout(4, 1, false, 1, 1), PixelLayout(666, 1, false, 1, 1), true},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a == c.b, c.equal) << c.a.colourMode << "/" << c.b.colourMode;
        // Swapping the operands checks that 666 matches from either side.
        EXPECT_EQ(c.b == c.a, c.equal);
        EXPECT_EQ(c.a != c.b, !c.equal);
    }
}

TEST(PixelLayoutTest, CopyRecomputesTotal)
{
    PixelLayout stale(0, 3, true, 1, 1);
    // The total now disagrees with 3 colour channels plus alpha, so a memberwise copy would carry
    // the 3 along instead of giving 4.
    stale.totalChannels = 3;
    const PixelLayout copy(stale);
    EXPECT_EQ(copy.colourMode, 0);
    EXPECT_EQ(copy.colourChannels, 3);
    EXPECT_TRUE(copy.hasAlpha);
    EXPECT_EQ(copy.straightAlpha, 1);
    EXPECT_EQ(copy.alphaLast, 1);
    EXPECT_EQ(copy.totalChannels, 4);
    PixelLayout assigned;
    assigned = stale;
    EXPECT_EQ(assigned.totalChannels, 4);
}
