// Luminance of single pixels by colour mode and of whole planes, straight
// and premultiplied.
#include "engine/kernels/Luminance.h"

#include "KernelTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Builds one pixel of the given layout from plain ints, so the same list serves both depths. Each
// value is cast to T, and a value such as 32768 does not survive the cast to 8 bits, so cases that
// use it must not be run at that depth.
template <typename T>
int luminanceOf(const PixelLayout &layout, std::vector<int> samples)
{
    Pixel<T> p(layout);
    for (std::size_t i = 0; i < samples.size(); ++i)
        p.store[i] = T(samples[i]);
    return pixelLuminance(p);
}

struct LuminanceCase
{
    int mode;
    int colours;
    std::vector<int> samples;
    // A negative value marks a case that has no 8-bit form and is run at 16 bits only.
    int expected8;
    int expected16; // for the same samples read as 16-bit
};

} // namespace

TEST(Luminance, PixelLuminanceByColourMode)
{
    // RGB weights are 9798, 19234 and 3736 out of 32768, rounded to nearest. Red 255 gives 255 *
    // 9798 / 32768 = 76.2, so 76, and a full-scale 16-bit red of 32768 gives back the weight 9798
    // itself. HSB yields its third sample, Lab and the one-sample modes their first, and
    // ColourModeAny yields 0.
    const LuminanceCase cases[] = {
        {ColourModeRGB, 3, {255, 255, 255}, 255, 255},
        {ColourModeRGB, 3, {255, 0, 0}, 76, 76},
        {ColourModeRGB, 3, {0, 255, 0}, 150, 150},
        {ColourModeRGB, 3, {0, 0, 255}, 29, 29},
        {ColourModeRGB, 3, {128, 128, 128}, 128, 128},
        {ColourModeRGB, 3, {32768, 32768, 32768}, -1, 32768},
        {ColourModeRGB, 3, {32768, 0, 0}, -1, 9798},
        {ColourModeHSB, 3, {10, 20, 30}, 30, 30},
        {ColourModeCMYK, 4, {200, 100, 50, 0}, 0, 0},
        {ColourModeCMYK, 4, {255, 255, 255, 255}, 255, 1}, // 16-bit: each 255 * 255 / 32768 = 1
        {ColourModeLab, 3, {77, 1, 2}, 77, 77},
        {ColourModeGrey, 1, {99}, 99, 99},
        {ColourModeSingleSample, 1, {42}, 42, 42},
        {ColourModeAny, 3, {255, 255, 255}, 0, 0},
    };
    for (const LuminanceCase &c : cases) {
        const PixelLayout layout(c.mode, c.colours, false);
        if (c.expected8 >= 0) {
            EXPECT_EQ(luminanceOf<unsigned char>(layout, c.samples), c.expected8) << "mode " << c.mode;
        }
        EXPECT_EQ(luminanceOf<unsigned short>(layout, c.samples), c.expected16) << "mode " << c.mode;
    }
    // 16-bit CMYK scales by c3 / 32768: full scale in all four gives full scale.
    EXPECT_EQ(luminanceOf<unsigned short>(PixelLayout(ColourModeCMYK, 4, false), {32768, 32768, 32768, 32768}),
              32768);
    // Halving only the fourth sample halves the result: 32768 * 16384 / 32768 = 16384.
    EXPECT_EQ(luminanceOf<unsigned short>(PixelLayout(ColourModeCMYK, 4, false), {32768, 32768, 32768, 16384}),
              16384);
}

TEST(Luminance, AlphaSampleFollowsTheColourSamplesOrLeads)
{
    // The two layouts differ only in the last argument: 1 puts alpha behind the three colour
    // samples, 0 puts it in front of them.
    Pixel<unsigned char> last(PixelLayout(ColourModeRGB, 3, true, 1, 1));
    EXPECT_EQ(alphaSample(last), last.samples + 3);
    Pixel<unsigned char> first(PixelLayout(ColourModeRGB, 3, true, 1, 0));
    EXPECT_EQ(alphaSample(first), first.samples);
}

namespace {

// A one-pixel grey image with alpha whose stored grey is lum.
template <typename T>
int premultipliedLuminance(int lum, int alpha)
{
    Image<T> source(PixelLayout(ColourModeGrey, 1, true, 0, 1), Rect(0, 0, 1, 1));
    source.pixel(0, 0)[0] = T(lum);
    // With a last layout argument of 1 the alpha sits behind the single grey sample, hence index
    // 1.
    source.pixel(0, 0)[1] = T(alpha);
    SingleChannelImage<T> plane(Rect(0, 0, 1, 1));
    extractLuminance(source, plane, NeverAbort());
    return plane.at(0, 0);
}

} // namespace

TEST(Luminance, PremultipliedSourcesGiveTheLuminanceOfStraightColour)
{
    EXPECT_EQ(premultipliedLuminance<unsigned char>(100, 128), 199); // 100 / 0.50196 = 199.22
    EXPECT_EQ(premultipliedLuminance<unsigned char>(200, 1), 255);   // 51000 clamps
    EXPECT_EQ(premultipliedLuminance<unsigned char>(77, 0), 77);     // alpha 0: the stored value
    // Full alpha is 32768 at this depth, so 16384 is one half and the stored 10000 doubles to
    // 20000.
    EXPECT_EQ(premultipliedLuminance<unsigned short>(10000, 16384), 20000);
    EXPECT_EQ(premultipliedLuminance<unsigned short>(10000, 32768), 10000);
}

TEST(Luminance, ExtractLuminanceFillsTheDestinationBounds)
{
    // The source is larger than the plane on all sides and starts at a negative column. Reading
    // from the source's own corner instead of by shared coordinates would therefore give wrong
    // samples.
    Image<unsigned short> source(PixelLayout::rgba(), Rect(-3, 5, 20, 17));
    fillPattern(source, 32768);
    SingleChannelImage<unsigned short> plane(Rect(0, 6, 15, 16));
    extractLuminance(source, plane, NeverAbort());
    for (int y = 6; y < 16; ++y)
        for (int x = 0; x < 15; ++x) {
            Pixel<unsigned short> p(source.layout);
            // Points the pixel at the image's memory instead of filling its own store, so the
            // expected value comes from the very samples that were extracted.
            p.samples = source.pixel(x, y);
            ASSERT_EQ(plane.at(x, y), pixelLuminance(p)) << x << "," << y;
        }
}

TEST(Luminance, ExtractLuminanceRefusesASourceThatDoesNotCoverTheDestination)
{
    // The source ends before column 4, while the plane runs up to and including column 4, so one
    // column has nothing to read.
    Image<unsigned char> source(PixelLayout::rgb(), Rect(0, 0, 4, 4));
    SingleChannelImage<unsigned char> plane(Rect(1, 1, 5, 3));
    EXPECT_THROW(extractLuminance(source, plane, NeverAbort()), std::invalid_argument);
    // The bounds match here, so only the layout can be refused: CMYK luminance needs a fourth
    // sample, and this layout has three.
    Image<unsigned char> cmykTooShort(PixelLayout(ColourModeCMYK, 3, false), Rect(0, 0, 4, 4));
    SingleChannelImage<unsigned char> inside(Rect(0, 0, 4, 4));
    EXPECT_THROW(extractLuminance(cmykTooShort, inside, NeverAbort()), std::invalid_argument);
}

TEST(Luminance, AbortTestsAtEveryRowAndOnceMore)
{
    Image<unsigned char> source(PixelLayout::rgb(), Rect(0, 0, 6, 4));
    fillPattern(source, 255);
    SingleChannelImage<unsigned char> plane(Rect(0, 0, 6, 4));
    // The fill value shows whether an aborted run has touched the plane.
    plane.fill(7);

    // Cancelled before the first row: nothing written.
    CountingAbort cancelled(0);
    EXPECT_THROW(extractLuminance(source, plane, cancelled), RenderAbortException);
    for (unsigned char v : samplesOf(plane))
        EXPECT_EQ(v, 7);

    CountingAbort counting;
    extractLuminance(source, plane, counting);
    // One question for each of the 4 rows and one more; a change in how often the extractor asks
    // shows up here.
    EXPECT_EQ(counting.calls.load(), 4 + 1);

    // An empty destination still asks once.
    SingleChannelImage<unsigned char> empty(Rect(2, 2, 2, 5));
    CountingAbort once;
    extractLuminance(source, empty, once);
    EXPECT_EQ(once.calls.load(), 1);
    // An abort still wins when there is nothing to compute, so callers see the exception for empty
    // planes too.
    CountingAbort refuse(0);
    EXPECT_THROW(extractLuminance(source, empty, refuse), RenderAbortException);
}
