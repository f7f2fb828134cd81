// Splitting images into planes and merging them back, with alpha.
#include "engine/kernels/ChannelPlanes.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Splits a single straight-alpha pixel into premultiplied planes and returns the first colour
// plane's value. Alpha itself has to arrive unscaled, which is checked on the way.
template <typename T>
T premultipliedSplit(int colour, int alpha)
{
    Image<T> source(PixelLayout::rgba(), Rect(0, 0, 1, 1));
    T *p = source.pixel(0, 0);
    p[0] = p[1] = p[2] = T(colour);
    p[3] = T(alpha);
    ChannelPlanes<T> planes(4, source.bounds(), true);
    planes.splitFrom(source, NeverAbort());
    EXPECT_EQ(planes.planes[3]->at(0, 0), T(alpha));
    return planes.planes[0]->at(0, 0);
}

// Merges plane value p with alpha a into a straight RGBA pixel; returns
// colour sample 0, alpha in alphaOut.
template <typename T>
int dividingMerge(int p, int a, int *alphaOut = nullptr)
{
    ChannelPlanes<T> planes(4, Rect(0, 0, 1, 1), true);
    for (int i = 0; i < 3; ++i)
        planes.planes[i]->at(0, 0) = T(p);
    planes.planes[3]->at(0, 0) = T(a);
    Image<T> destination(PixelLayout::rgba(), Rect(0, 0, 1, 1));
    // The 9 is a marker: a sample that the merge failed to write would show up as 9 rather than as
    // a plausible 0.
    destination.fill(T(9));
    planes.mergeInto(destination, NeverAbort());
    if (alphaOut)
        *alphaOut = destination.pixel(0, 0)[3];
    return destination.pixel(0, 0)[0];
}

} // namespace

TEST(ChannelPlanes, PremultiplyingSplit)
{
    // Colour times alpha over full scale: 255 * 128 / 255 = 128, 100 * 128 / 255 = 50.2, stored as
    // 50, and for 16 bits 32768 * 16384 / 32768 = 16384.
    EXPECT_EQ(premultipliedSplit<unsigned char>(255, 128), 128);
    EXPECT_EQ(premultipliedSplit<unsigned char>(100, 128), 50);
    EXPECT_EQ(premultipliedSplit<unsigned short>(32768, 16384), 16384);
}

TEST(ChannelPlanes, DividingMerge)
{
    int alpha = -1;
    // The merge undoes the split by dividing: 128 * 255 / 128 = 255.
    EXPECT_EQ(dividingMerge<unsigned char>(128, 128, &alpha), 255);
    EXPECT_EQ(alpha, 128);
    EXPECT_EQ(dividingMerge<unsigned char>(200, 100), 255); // 510 clamps
    EXPECT_EQ(dividingMerge<unsigned short>(16384, 16384), 32768);
    // The smallest alpha gives the largest quotient, 30000 * 32768, which has to clamp to full
    // scale instead of wrapping in the 16-bit sample.
    EXPECT_EQ(dividingMerge<unsigned short>(30000, 1), 32768);
    // Alpha 0 clears the whole pixel, alpha included.
    EXPECT_EQ(dividingMerge<unsigned char>(200, 0, &alpha), 0);
    EXPECT_EQ(alpha, 0);
}

TEST(ChannelPlanes, PremultipliedRoundTripRestoresOpaqueColourExactly)
{
    Image<unsigned char> source(PixelLayout::rgba(), Rect(3, 4, 19, 13));
    fillPattern(source, 255);
    for (int y = 4; y < 13; ++y)
        for (int x = 3; x < 19; ++x)
            source.pixel(x, y)[3] = (x + y) % 3 == 0 ? 255 : 200;
    ChannelPlanes<unsigned char> planes(4, source.bounds(), true);
    planes.splitFrom(source, NeverAbort());
    Image<unsigned char> back(PixelLayout::rgba(), source.bounds());
    planes.mergeInto(back, NeverAbort());
    for (int y = 4; y < 13; ++y)
        for (int x = 3; x < 19; ++x)
            for (int c = 0; c < 4; ++c) {
                const int original = source.pixel(x, y)[c];
                const int restored = back.pixel(x, y)[c];
                // At alpha 255 both scalings are by 1 and nothing is lost. At 200 the colour is
                // rounded in the plane and that error grows by 255 / 200 = 1.275 on the way back,
                // hence the tolerance of one level. Alpha is never scaled.
                if (source.pixel(x, y)[3] == 255 || c == 3)
                    ASSERT_EQ(restored, original);
                else
                    ASSERT_NEAR(restored, original, 1);
            }
}

TEST(ChannelPlanes, PlainSplitAndMergeCopySamples)
{
    // Straight alpha without the premultiplied flag, and premultiplied
    // images with it: both copy every sample unchanged.
    for (int variant = 0; variant < 2; ++variant) {
        PixelLayout layout = PixelLayout::rgba();
        // The layout says how the image stores its colour and the constructor's flag how the
        // planes do. Samples are scaled only where the two differ, and here they agree in both
        // variants.
        layout.straightAlpha = variant == 0 ? 1 : 0;
        const bool premultiplied = variant == 1;
        Image<unsigned short> source(layout, Rect(0, 0, 7, 5));
        fillPattern(source, 32768);
        // The planes cover only the inside of the 7 by 5 source. Coordinates are absolute, so
        // plane position (1, 1) is the source's pixel (1, 1), not its first one.
        ChannelPlanes<unsigned short> planes(4, Rect(1, 1, 6, 4), premultiplied);
        planes.splitFrom(source, NeverAbort());
        Image<unsigned short> destination(layout, Rect(1, 1, 6, 4));
        planes.mergeInto(destination, NeverAbort());
        for (int y = 1; y < 4; ++y)
            for (int x = 1; x < 6; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(destination.pixel(x, y)[c], source.pixel(x, y)[c]);
    }
}

TEST(ChannelPlanes, RefusesMismatchedImages)
{
    ChannelPlanes<unsigned char> planes(4, Rect(0, 0, 4, 4), false);
    Image<unsigned char> rgb(PixelLayout::rgb(), Rect(0, 0, 4, 4));
    // Three channels cannot serve four planes, in either direction, even though the bounds match.
    EXPECT_THROW(planes.splitFrom(rgb, NeverAbort()), std::invalid_argument);
    EXPECT_THROW(planes.mergeInto(rgb, NeverAbort()), std::invalid_argument);
    Image<unsigned char> small(PixelLayout::rgba(), Rect(0, 0, 3, 3));
    Image<unsigned char> large(PixelLayout::rgba(), Rect(0, 0, 5, 5));
    // The source has to cover the planes' bounds, and the planes have to cover the destination;
    // each image here breaks one of these by a single row and column.
    EXPECT_THROW(planes.splitFrom(small, NeverAbort()), std::invalid_argument);
    EXPECT_THROW(planes.mergeInto(large, NeverAbort()), std::invalid_argument);
}

TEST(ChannelPlanes, AbortBeforeTheFirstRowLeavesTheDestination)
{
    Image<unsigned char> source(PixelLayout::rgb(), Rect(0, 0, 5, 5));
    fillPattern(source, 255);
    ChannelPlanes<unsigned char> planes(3, source.bounds(), true);
    EXPECT_THROW(planes.splitFrom(source, CountingAbort(0)), RenderAbortException);
    // The same object is split again after the abort, so a cancelled split must leave it usable.
    planes.splitFrom(source, NeverAbort());
    Image<unsigned char> destination(PixelLayout::rgb(), source.bounds());
    // A uniform marker value makes any sample written before the abort visible.
    destination.fill(3);
    EXPECT_THROW(planes.mergeInto(destination, CountingAbort(0)), RenderAbortException);
    for (unsigned char v : samplesOf(destination))
        EXPECT_EQ(v, 3);
}

TEST(ChannelPlanes, AllocationFailureIsABadAllocation)
{
    // In force before the planes are constructed, so it is the constructor's own allocation that
    // fails.
    FailingAllocations failing;
    try {
        ChannelPlanes<unsigned short> planes(3, Rect(0, 0, 10, 10), true);
        FAIL() << "no exception";
    } catch (const std::bad_alloc &e) {
        // The text is compared as well as the type, since the wording of a plain std::bad_alloc
        // differs between standard libraries.
        EXPECT_STREQ(e.what(), "bad allocation");
    }
}
