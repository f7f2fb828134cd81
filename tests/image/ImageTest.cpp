// Images: construction and views, fill, copying between layouts, 16-to-8-bit
// conversion, compositing and the CMYK-to-RGB step.
#include "image/Allocation.h"
#include "image/Image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Checks image operations against small hand-worked values. Tests build images over rectangles
// whose right and bottom edges are excluded, preset them with fill or std::copy, run an operation
// and compare pixels, mostly through samplesAt. A known value placed in the destination beforehand
// shows which samples the operation left alone, so that preset has to come first. Pixel
// coordinates are those of the image's own rectangle, not offsets from its corner. The allocation
// hook outlives the test that sets it and must be cleared there.
const PixelLayout RGB(0, 3, false, 1, 1);
const PixelLayout RGBA(0, 3, true, 1, 1);
// The last argument decides where alpha is stored: 0 puts it ahead of the colour samples, 1 behind
// them.
const PixelLayout ARGB(0, 3, true, 1, 0);

// Copies one pixel's samples, alpha included, in stored order. Returning a vector lets one
// EXPECT_EQ compare the whole pixel and print its values on failure. The point must lie inside the
// image, since the pointer is read directly.
template <typename T>
std::vector<T> samplesAt(const Image<T> &img, int x, int y)
{
    const T *p = img.pixel(x, y);
    return std::vector<T>(p, p + img.layout.totalChannels);
}

// Distinct values per pixel and sample.
template <typename T>
void fillDistinct(Image<T> &img, int seed)
{
    // Walking the image's own bounds keeps this right for images that do not start at (0, 0). The
    // mask holds values within a byte: seed 50 at (3, 4), sample 0, gives 50 + 21 + 52 = 123.
    const Rect b = img.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            for (int c = 0; c < img.layout.totalChannels; ++c)
                img.pixel(x, y)[c] = T((seed + 7 * x + 13 * y + 3 * c) & 0xFF);
}

} // namespace

TEST(ImageTest, ConstructionAndStrides)
{
    // Five pixels of three 2-byte samples take 30 bytes, and the row is padded to 32. Strides
    // count samples, not bytes, so the row stride is 32 / 2 = 16 and the diagonal one, a row down
    // and a pixel right, is 16 + 3 = 19.
    Image<unsigned short> img(RGB, Rect(10, 20, 15, 23));
    EXPECT_EQ(img.layout.totalChannels, 3);
    EXPECT_EQ(img.pixels.bytesPerSample, 2);
    EXPECT_EQ(img.pixels.rowBytes, 32);
    EXPECT_EQ(img.pixelStride, 3);
    EXPECT_EQ(img.rowStride, 16);
    EXPECT_EQ(img.diagonalStride, 19);
    EXPECT_EQ(img.pixel(11, 21), img.pixel(10, 20) + img.diagonalStride);

    // Three 4-byte floats fill 12 bytes and get no padding, so the row stride equals the width.
    SingleChannelImage<float> plane(Rect(0, 0, 3, 3));
    EXPECT_EQ(plane.layout.colourMode, 666);
    EXPECT_EQ(plane.layout.totalChannels, 1);
    EXPECT_EQ(plane.pixelStride, 1);
    EXPECT_EQ(plane.rowStride, 3);
}

TEST(ImageTest, ViewsShareSamples)
{
    Image<unsigned char> img(RGBA, Rect(0, 0, 8, 6));
    img.fill(0);
    {
        // The inner scope ends the view's life before the samples are checked, so the test also
        // shows that destroying a view leaves the image's memory in place.
        Image<unsigned char> view(img, Rect(2, 3, 5, 6));
        EXPECT_EQ(view.bounds(), Rect(2, 3, 5, 6));
        EXPECT_FALSE(view.pixels.ownsData);
        EXPECT_EQ(view.pixel(2, 3), img.pixel(2, 3));
        // A view keeps the parent's row stride although it is narrower; stepping by its own width
        // would land in the wrong row.
        EXPECT_EQ(view.rowStride, img.rowStride);
        view.fill(9);
    }
    EXPECT_EQ(samplesAt(img, 2, 3), (std::vector<unsigned char>{9, 9, 9, 9}));
    // (4, 5) is the last pixel inside the view, as right 5 and bottom 6 are excluded; (1, 3) lies
    // just left of it and must keep its 0.
    EXPECT_EQ(samplesAt(img, 4, 5), (std::vector<unsigned char>{9, 9, 9, 9}));
    EXPECT_EQ(samplesAt(img, 1, 3), (std::vector<unsigned char>{0, 0, 0, 0}));

    BFImageBuffer buffer(Rect(0, 0, 2, 2), 1, 4);
    Image<unsigned char> wrapped(RGBA, buffer);
    EXPECT_FALSE(wrapped.pixels.ownsData);
    // With one byte per sample, the buffer's diagonal stride leads from its first byte straight to
    // pixel (1, 1), so equal addresses prove that nothing was copied.
    EXPECT_EQ(wrapped.pixel(1, 1), buffer.data + buffer.diagonalStride);
}

TEST(ImageTest, AllocationFailure)
{
    // The hook makes allocations fail while it is set. It is cleared on both paths below, because
    // left in place it would also break the images of later tests.
    setAllocationFailureHook([](std::size_t) { return true; });
    try {
        Image<unsigned char> img(RGB, Rect(0, 0, 4, 4));
        // This has to precede FAIL(), which returns from the test at once.
        setAllocationFailureHook(nullptr);
        FAIL() << "no exception";
    } catch (const std::bad_alloc &e) {
        setAllocationFailureHook(nullptr);
        EXPECT_EQ(std::string(e.what()), "bad allocation");
    }
}

TEST(ImageTest, FillWritesOnlyItsRectangle)
{
    Image<unsigned short> img(RGBA, Rect(0, 0, 5, 4));
    img.fill(1);
    img.fill(0x8000, Rect(1, 2, 4, 3)); // one row
    // Left equals right, so the rectangle has no columns although it spans four rows. The loop
    // below would find a 7 if anything were written.
    img.fill(7, Rect(2, 0, 2, 4));      // empty
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) {
            const unsigned short v = (y == 2 && x >= 1 && x < 4) ? 0x8000 : 1;
            EXPECT_EQ(samplesAt(img, x, y), std::vector<unsigned short>(4, v)) << x << "," << y;
        }
    // Covers columns 0 and 1 of rows 1 to 3. The two checks look at its last pixel and at the
    // neighbour just beyond the right edge.
    img.fill(3, Rect(0, 1, 2, 4)); // several rows
    EXPECT_EQ(samplesAt(img, 1, 3), std::vector<unsigned short>(4, 3));
    EXPECT_EQ(samplesAt(img, 2, 3), std::vector<unsigned short>(4, 1));
}

TEST(ImageTest, CopyFromClipsToTheCommonArea)
{
    Image<unsigned char> dst(RGB, Rect(0, 0, 6, 6));
    Image<unsigned char> src(RGB, Rect(3, 2, 10, 10));
    dst.fill(1);
    fillDistinct(src, 50);
    // The request reaches past both images. Intersecting it with (0, 0, 6, 6) and (3, 2, 10, 10)
    // leaves (3, 4, 6, 6), the area the loop tests for; elsewhere the 1 from the fill must
    // survive.
    dst.copyFrom(src, Rect(-5, 4, 100, 100));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            if (x >= 3 && y >= 4)
                EXPECT_EQ(samplesAt(dst, x, y), samplesAt(src, x, y)) << x << "," << y;
            else
                EXPECT_EQ(samplesAt(dst, x, y), std::vector<unsigned char>(3, 1)) << x << "," << y;
        }
}

TEST(ImageTest, CopyFromConvertsLayouts)
{
    const Rect r(0, 0, 2, 1);
    {
        // Alpha first to alpha last: (A, R, G, B) becomes (R, G, B, A).
        Image<unsigned char> src(ARGB, r);
        Image<unsigned char> dst(RGBA, r);
        dst.fill(0);
        const unsigned char argb[] = {200, 10, 20, 30, 201, 11, 21, 31};
        // Both pixels are written in one copy because pixels of a row are adjacent; padding comes
        // only at the row's end.
        std::copy(argb, argb + 8, src.pixel(0, 0));
        dst.copyFrom(src, r);
        EXPECT_EQ(samplesAt(dst, 0, 0), (std::vector<unsigned char>{10, 20, 30, 200}));
        EXPECT_EQ(samplesAt(dst, 1, 0), (std::vector<unsigned char>{11, 21, 31, 201}));
        // And back.
        Image<unsigned char> back(ARGB, r);
        back.copyFrom(dst, r);
        EXPECT_EQ(samplesAt(back, 1, 0), (std::vector<unsigned char>{201, 11, 21, 31}));
    }
    {
        // RGB into RGBA: colour copied, every alpha kept.
        Image<unsigned char> src(RGB, r);
        Image<unsigned char> dst(RGBA, r);
        // The 99 marks the alpha samples. The source has none to offer, so the mark must still be
        // there after the copy.
        dst.fill(99);
        const unsigned char rgb[] = {1, 2, 3, 4, 5, 6};
        std::copy(rgb, rgb + 6, src.pixel(0, 0));
        dst.copyFrom(src, r);
        EXPECT_EQ(samplesAt(dst, 0, 0), (std::vector<unsigned char>{1, 2, 3, 99}));
        EXPECT_EQ(samplesAt(dst, 1, 0), (std::vector<unsigned char>{4, 5, 6, 99}));
        // The reverse drops the alpha.
        Image<unsigned char> rgbOut(RGB, r);
        rgbOut.fill(0);
        rgbOut.copyFrom(dst, r);
        EXPECT_EQ(samplesAt(rgbOut, 0, 0), (std::vector<unsigned char>{1, 2, 3}));
        EXPECT_EQ(samplesAt(rgbOut, 1, 0), (std::vector<unsigned char>{4, 5, 6}));
    }
    {
        // Mode 666 against mode 0: equal layouts, copied whole, alpha included.
        Image<unsigned short> src(PixelLayout(666, 3, true, 1, 1), r);
        Image<unsigned short> dst(RGBA, r);
        dst.fill(0);
        const unsigned short v[] = {1, 2, 3, 4, 5, 6, 7, 8};
        std::copy(v, v + 8, src.pixel(0, 0));
        // The colour mode differs but the sample arrangement is the same, so the mode alone must
        // not stop alpha from being carried over.
        dst.copyFrom(src, r);
        EXPECT_EQ(samplesAt(dst, 1, 0), (std::vector<unsigned short>{5, 6, 7, 8}));
    }
}

TEST(ImageTest, CopyFromWithMismatchedColourCountsStaysInside)
{
    // No caller passes such images; the copy must still stay within both.
    Image<unsigned char> grey(PixelLayout(4, 1, false), Rect(0, 0, 3, 2));
    Image<unsigned char> rgb(RGB, Rect(0, 0, 3, 2));
    fillDistinct(grey, 1);
    rgb.fill(0);
    rgb.copyFrom(grey, rgb.bounds());
    // (2, 1) is the last pixel of the 3 by 2 images. A wrong pixel or row step on either side
    // would show up here, since one image advances by one sample and the other by three.
    EXPECT_EQ(rgb.pixel(2, 1)[0], grey.pixel(2, 1)[0]);
    grey.copyFrom(rgb, grey.bounds());
    EXPECT_EQ(grey.pixel(2, 1)[0], rgb.pixel(2, 1)[0]);

    Image<unsigned short> rgb16(RGB, Rect(0, 0, 3, 2));
    // 32768 is full scale for 16-bit samples and maps to 255.
    rgb16.fill(32768);
    grey.copyFrom16Bit(rgb16);
    EXPECT_EQ(grey.pixel(2, 1)[0], 255);
    Image<unsigned short> grey16(PixelLayout(4, 1, false), Rect(0, 0, 3, 2));
    grey16.fill(16384);
    rgb.fill(0);
    // Just the first colour sample has a source; the second keeps the 0 from the fill.
    rgb.copyFrom16Bit(grey16);
    EXPECT_EQ(rgb.pixel(2, 1)[0], 128);
    EXPECT_EQ(rgb.pixel(2, 1)[1], 0);
}

TEST(ImageTest, CopyFrom16Bit)
{
    Image<unsigned short> src(PixelLayout(666, 1, false), Rect(0, 0, 6, 2));
    // 64 and 65 straddle the first rounding step: (64 * 255 + 16384) >> 15 is 0, while 65 gives
    // 32959 >> 15 = 1. The second row holds the values reversed, so a copy that picks the wrong
    // row is noticed.
    const unsigned short values[] = {32768, 16384, 0, 64, 65, 32767};
    const unsigned char expected[] = {255, 128, 0, 0, 1, 255};
    for (int x = 0; x < 6; ++x) {
        *src.pixel(x, 0) = values[x];
        *src.pixel(x, 1) = values[5 - x];
    }
    Image<unsigned char> dst(PixelLayout(666, 1, false), Rect(2, 1, 10, 5));
    dst.fill(7);
    dst.copyFrom16Bit(src); // overlap (2, 1, 6, 2)
    // Only source row 1 meets the destination, hence the reversed index. At x = 2 the source holds
    // values[3] = 64, so 0 is expected; from x = 6 on the source has ended and the 7 stays.
    for (int x = 2; x < 10; ++x)
        EXPECT_EQ(*dst.pixel(x, 1), x < 6 ? expected[5 - x] : 7) << x;
    EXPECT_EQ(*dst.pixel(3, 2), 7);

    Image<unsigned char> exact(PixelLayout(666, 1, false), Rect(0, 0, 6, 2));
    exact.copyFrom16Bit(src, Rect(0, 0, 6, 1));
    for (int x = 0; x < 6; ++x)
        EXPECT_EQ(*exact.pixel(x, 0), expected[x]) << values[x];

    // Every 16-bit value against the formula.
    Image<unsigned short> all(PixelLayout(666, 1, false), Rect(0, 0, 32769, 1));
    for (int v = 0; v <= 32768; ++v)
        *all.pixel(v, 0) = (unsigned short)v;
    Image<unsigned char> all8(PixelLayout(666, 1, false), all.bounds());
    all8.copyFrom16Bit(all);
    // ASSERT stops at the first wrong value instead of reporting thousands.
    for (int v = 0; v <= 32768; ++v)
        ASSERT_EQ(*all8.pixel(v, 0), (v * 255 + 0x4000) >> 15) << v;
}

TEST(ImageTest, CompositeOver)
{
    const Rect r(0, 0, 1, 1);
    // One pixel's input and expected output. The destination always has alpha, so the cases also
    // show when it is written: with a background alpha it becomes outA, without one it keeps its
    // old value.
    struct Case {
        unsigned char fg[4];   // RGBA
        unsigned char bg[4];   // RGBA, or RGB when bgAlpha is false
        bool bgAlpha;
        unsigned char dstBefore[4];
        unsigned char dstAfter[4]; // destination RGBA
    };
    // With background alpha, w = bgA * (255 - fgA) / 255 and outA = w + fgA, in whole numbers;
    // each colour is (w * bg + fgA * fg) / outA. When outA is 0 there is nothing to divide by, so
    // the colour stays as it was.
    const Case cases[] = {
        // Black at half alpha over opaque white: w = 127, outA = 255.
        {{0, 0, 0, 128}, {255, 255, 255, 255}, true, {1, 1, 1, 1}, {127, 127, 127, 255}},
        // Over a background without alpha: 255 + (0 - 255) * 128 / 255; alpha untouched.
        {{0, 0, 0, 128}, {255, 255, 255, 0}, false, {1, 1, 1, 1}, {127, 127, 127, 1}},
        // Transparent over transparent: colour left, alpha 0.
        {{9, 9, 9, 0}, {50, 60, 70, 0}, true, {1, 2, 3, 4}, {1, 2, 3, 0}},
        // Transparent over something: the background.
        {{9, 9, 9, 0}, {50, 60, 70, 80}, true, {1, 2, 3, 4}, {50, 60, 70, 80}},
        {{9, 9, 9, 0}, {50, 60, 70, 0}, false, {1, 2, 3, 4}, {50, 60, 70, 4}},
        // Opaque foreground.
        {{10, 20, 30, 255}, {50, 60, 70, 80}, true, {1, 2, 3, 4}, {10, 20, 30, 255}},
        {{10, 20, 30, 255}, {50, 60, 70, 0}, false, {1, 2, 3, 4}, {10, 20, 30, 4}},
        // Half over half: w = 128 * 127 / 255 = 63, outA = 191,
        // (63 * 100 + 128 * 200) / 191 = 167.
        {{200, 200, 200, 128}, {100, 100, 100, 128}, true, {0, 0, 0, 0}, {167, 167, 167, 191}},
        // Over no alpha, the division truncates toward zero: 100 + (10 - 100) * 100 / 255.
        {{10, 10, 10, 100}, {100, 100, 100, 0}, false, {0, 0, 0, 0}, {65, 65, 65, 0}},
    };
    for (const Case &c : cases) {
        Image<unsigned char> fg(RGBA, r);
        Image<unsigned char> bg(c.bgAlpha ? RGBA : RGB, r);
        Image<unsigned char> dst(RGBA, r);
        std::copy(c.fg, c.fg + 4, fg.pixel(0, 0));
        // A background without alpha has three samples per pixel, so the fourth listed value must
        // not be copied.
        std::copy(c.bg, c.bg + (c.bgAlpha ? 4 : 3), bg.pixel(0, 0));
        std::copy(c.dstBefore, c.dstBefore + 4, dst.pixel(0, 0));
        r.compositeOver(fg, bg, dst);
        EXPECT_EQ(samplesAt(dst, 0, 0), std::vector<unsigned char>(c.dstAfter, c.dstAfter + 4))
            << "fg alpha " << int(c.fg[3]) << ", bg alpha " << int(c.bg[3]);
    }
}

TEST(ImageTest, CompositeOverWritesOnlyItsRectangle)
{
    const Rect all(0, 0, 3, 3);
    Image<unsigned char> fg(RGBA, all);
    Image<unsigned char> bg(RGB, all);
    Image<unsigned char> dst(RGB, all);
    fg.fill(255);
    bg.fill(0);
    dst.fill(5);
    // Covers column 1 of rows 1 and 2. Opaque 255 over 0 gives 255, which differs from the 5
    // already there, so both missed and stray writes are caught.
    Rect(1, 1, 2, 3).compositeOver(fg, bg, dst);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(dst.pixel(x, y)[0], (x == 1 && y >= 1) ? 255 : 5) << x << "," << y;
}

TEST(ImageTest, MixTowardWhite)
{
    struct Case {
        double c0, c1, c2, k;
        double r0, r1, r2;
    };
    // The rows follow 1 - clamp(c * (1 - k) + k), with the clamp to 0..1. At k = 0 this is the
    // plain complement, and at k = 1 the result is 0 whatever the colour.
    const Case cases[] = {
        {0, 0, 0, 0, 1, 1, 1},
        {0.3, 0.6, 1, 1, 0, 0, 0},
        {-1, 0, 0, 0, 1, 1, 1}, // clamped at 0 before the complement
        {0.5, 0.25, 1, 0, 0.5, 0.75, 0},
        {0.5, 0, 2, 0.5, 0.25, 0.5, 0}, // 0.5*0.5+0.5 = 0.75; 2 clamps to 1
    };
    for (const Case &c : cases) {
        const std::array<double, 3> rgb = mixTowardWhite(c.c0, c.c1, c.c2, c.k);
        EXPECT_DOUBLE_EQ(rgb[0], c.r0);
        EXPECT_DOUBLE_EQ(rgb[1], c.r1);
        EXPECT_DOUBLE_EQ(rgb[2], c.r2);
    }
}
