// Geometry of the resize stage: crop, scales, margins, output sharpening and
// the source region of an output rectangle.
#include "engine/pipeline/ResizeGeometry.h"

#include "params/FilterParameters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// The crop keys count only under CropAndResize, so the method is set here along with them. The
// four values are fractions of the source: on a source 1000 wide, l = 0.1 and r = 0.6 give the
// columns 100 to 600.
FilterParameters cropParameters(double l, double t, double r, double b)
{
    FilterParameters p;
    p.setValue(ParameterKey::RetargetMethod, RetargetMethod::CropAndResize);
    p.setValue(ParameterKey::CropLeft, l);
    p.setValue(ParameterKey::CropTop, t);
    p.setValue(ParameterKey::CropRight, r);
    p.setValue(ParameterKey::CropBottom, b);
    return p;
}

} // namespace

TEST(ResizeGeometry, TileMargin)
{
    FilterParameters p;
    // Both methods must give the same margin. The expected values fit the larger of the two scales
    // held between 8 and 40: (16, 2) gives 16, (3, 100) gives 40 and (0.5, 0.5) gives 8.
    for (int method : {0, 1}) {
        p.setValue(ParameterKey::OutputSharpeningMethod, method);
        EXPECT_EQ(resizeTileMargin(p, 1.0, 1.0), 8);
        EXPECT_EQ(resizeTileMargin(p, 16.0, 2.0), 16);
        EXPECT_EQ(resizeTileMargin(p, 3.0, 100.0), 40);
        EXPECT_EQ(resizeTileMargin(p, 0.5, 0.5), 8);
    }
    // A custom radius wider than the margin widens it; absurd ones are capped.
    p.setValue(ParameterKey::OutputSharpeningMethod, 5);
    // The margin is in whole pixels and must cover the radius, so 12.25 rounds up to 13, which
    // then exceeds the 8 that scale 1 gives.
    p.setValue(ParameterKey::OutputSharpeningRadius, 12.25f);
    EXPECT_EQ(resizeTileMargin(p, 1.0, 1.0), 13);
    p.setValue(ParameterKey::OutputSharpeningRadius, 1e30f);
    EXPECT_EQ(resizeTileMargin(p, 1.0, 1.0), 1 << 20);
}

TEST(ResizeGeometry, WorkedSourceRegion)
{
    // Crop (0, 0, 100, 100) to (0, 0, 200, 200): margin 8, g = (-8, -8, 58,
    // 58), left = ceil(-4.25) = -4, right = ceil(28.75) = 29; grown by 2 and
    // by the enlarging source margin 8.
    FilterParameters p;
    RenderStageContext<unsigned char> context;
    context.sourceRect = Rect(0, 0, 100, 100);
    context.outputRect = Rect(0, 0, 200, 200);
    context.parameters = &p;
    const PipelineAnalysis analysis;
    // Pixel centres are mapped, 99.5 in the output to 49.5 in the source: (-8 - 99.5) / 2 + 49.5 =
    // -4.25 and (58 - 99.5) / 2 + 49.5 = 28.75. Growing by 2 + 8 gives -14 and 39, so the region
    // may reach outside the source.
    EXPECT_EQ(resizeSourceRegion(Rect(0, 0, 50, 50), context, analysis), Rect(-14, -14, 39, 39));

    // The same through a crop box, in 16 bits; the interest centre plays no
    // part without a scripted render.
    FilterParameters cropped = cropParameters(0.25, 0.25, 0.75, 0.75);
    RenderStageContext<unsigned short> context16;
    context16.sourceRect = Rect(0, 0, 200, 200);
    context16.outputRect = Rect(0, 0, 200, 200);
    context16.parameters = &cropped;
    PipelineAnalysis analysed;
    analysed.analysisDone = true;
    analysed.interestX = 0.1;
    // The crop is (50, 50, 150, 150) with its centre at 99.5: (-8 - 99.5) / 2 + 99.5 = 45.75, up
    // to 46, less 10 is 36. On the right, 78.75 goes up to 79, plus 10 is 89.
    EXPECT_EQ(resizeSourceRegion(Rect(0, 0, 50, 50), context16, analysed), Rect(36, 36, 89, 89));
}

TEST(ResizeGeometry, ReductionRegionUsesOnlyTheFixedMargins)
{
    // 400 -> 200 with no texture and no JPEG repair: source margin 0.
    FilterParameters p;
    const Rect region = resizeSourceRegion(Rect(0, 0, 100, 100), Rect(0, 0, 400, 400), Rect(0, 0, 200, 200), p,
                                           RenderModeFinal, PipelineAnalysis());
    // g = (-8, -8, 108, 108); centres 199.5 and 99.5: (-8 - 99.5) * 2 + 199.5 = -15.5.
    EXPECT_EQ(region, Rect(-15 - 2, -15 - 2, 217 + 2, 217 + 2));
}

TEST(ResizeGeometry, ScaleFactorsDivideThinCropsByOne)
{
    const Rect out(0, 0, 300, 200);
    // Crops of width 0 and 1 must scale alike: the divisor is at least 1, so 300 / 1 = 300 in both
    // cases and an empty crop causes no division by zero. The height is unaffected, 200 / 100 = 2.
    for (int w : {0, 1}) {
        const ResizeScale s = resizeScaleFactors(Rect(5, 0, 5 + w, 100), out);
        EXPECT_EQ(s.sx, 300.0) << w;
        EXPECT_EQ(s.sy, 2.0);
    }
    const ResizeScale s = resizeScaleFactors(Rect(0, 0, 150, 400), out);
    EXPECT_EQ(s.sx, 2.0);
    EXPECT_EQ(s.sy, 0.5);
}

TEST(ResizeGeometry, CropOnlyForCropAndResizeOutsideThePreview)
{
    const Rect src(0, 0, 1000, 800);
    FilterParameters p = cropParameters(0.1, 0.2, 0.6, 0.7);
    EXPECT_EQ(cropRectFromParameters(p, src, RenderModeFinal, 0.5, 0.5), Rect(100, 160, 600, 560));
    EXPECT_EQ(cropRectFromParameters(p, src, RenderModeThumbnail, 0.5, 0.5), Rect(100, 160, 600, 560));
    // Both preview modes work on the whole source, so the crop fractions that gave (100, 160, 600,
    // 560) above have no effect here.
    EXPECT_EQ(cropRectFromParameters(p, src, RenderModePreviewQuick, 0.5, 0.5), src);
    EXPECT_EQ(cropRectFromParameters(p, src, RenderModePreviewFull, 0.5, 0.5), src);
    // The crop keys stay set while the method changes, which shows that the method alone switches
    // them off.
    for (int method : {RetargetMethod::Proportional, RetargetMethod::Stretch}) {
        p.setValue(ParameterKey::RetargetMethod, method);
        EXPECT_EQ(cropRectFromParameters(p, src, RenderModeFinal, 0.5, 0.5), src);
    }
}

TEST(ResizeGeometry, CropEdgeCases)
{
    const Rect src(0, 0, 1000, 800);
    // A box without width: one pixel at the rounded left edge.
    EXPECT_EQ(cropRectFromParameters(cropParameters(0.3333, 0.0, 0.3333, 1.0), src, 0, 0.5, 0.5),
              Rect(333, 0, 334, 800));
    // A box outside 0..1 is clamped to the source.
    EXPECT_EQ(cropRectFromParameters(cropParameters(-0.5, -1.0, 1.5, 3.0), src, 0, 0.5, 0.5), src);
    // Both edges clamp to 1.0, which leaves no width. The minimum of one pixel is applied after
    // the clamp and gives the columns 1000 to 1001.
    EXPECT_EQ(cropRectFromParameters(cropParameters(1.2, 0.0, 1.5, 1.0), src, 0, 0.5, 0.5),
              Rect(1000, 0, 1001, 800));
    // Values that are not numbers, or absurdly large, do not overflow.
    EXPECT_EQ(cropRectFromParameters(cropParameters(0.0, 0.0, 1e300, 1.0), src, 0, 0.5, 0.5), src);
    // A NaN on the left edge becomes 0 but also spoils the width: although the right edge is 1.0,
    // the box comes out one pixel wide.
    EXPECT_EQ(cropRectFromParameters(cropParameters(std::nan(""), 0.0, 1.0, 1.0), src, 0, 0.5, 0.5),
              Rect(0, 0, 1, 800));
    // Render sources start at 0: the fractions scale the size only.
    EXPECT_EQ(cropRectFromParameters(cropParameters(0.0, 0.0, 0.5, 0.5), Rect(100, 100, 300, 300), 0, 0.5, 0.5),
              Rect(100, 100, 100 + 1, 100 + 1));
}

TEST(ResizeGeometry, ScriptedCropAroundTheInterestCentre)
{
    FilterParameters p;
    p.setValue(ParameterKey::RetargetMethod, RetargetMethod::CropAndResize);
    p.setValue(ParameterKey::Scripted, true);
    p.setValue(ParameterKey::OriginalWidth, 4000);
    p.setValue(ParameterKey::OriginalHeight, 3000);
    p.setValue(ParameterKey::Width, 999.6);
    p.setValue(ParameterKey::Height, 1000.2);
    // The crop keys are ignored.
    p.setValue(ParameterKey::CropLeft, 0.4);
    // The requested size rounds to 1000 x 1000, a square, so the largest square of the source is
    // taken, 3000 x 3000. Centred on 0.9 * 4000 = 3600 it would start at 2100 and overrun the
    // right edge, so it is pushed back to start at 1000. Unrounded, 999.6 / 1000.2 would give a
    // slightly narrower crop.
    EXPECT_EQ(cropRectFromParameters(p, Rect(0, 0, 4000, 3000), RenderModeFinal, 0.9, 0.5),
              Rect(1000, 0, 4000, 3000));
    // At half the scale the same fractions.
    EXPECT_EQ(cropRectFromParameters(p, Rect(0, 0, 2000, 1500), RenderModeFinal, 0.9, 0.5),
              Rect(500, 0, 2000, 1500));
}

TEST(ResizeGeometry, DeviceSharpeningRadiusTable)
{
    // The index is the device value, so the order of the entries matters. A value outside the
    // table, such as -1 below, gets the same 1.0 as devices 5 and 6.
    const float expected[] = {0.85f, 0.85f, 3.25f, 2.25f, 1.75f, 1.0f, 1.0f};
    for (int device = 0; device < 7; ++device)
        EXPECT_EQ(deviceSharpeningRadius(device), expected[device]) << device;
    EXPECT_EQ(deviceSharpeningRadius(-1), 1.0f);
    // Single precision, widened where a parameter stores it.
    EXPECT_EQ(double(deviceSharpeningRadius(1)), 0.8500000238418579);
}

TEST(ResizeGeometry, OutputSharpeningRadius)
{
    FilterParameters p;
    EXPECT_FLOAT_EQ(outputSharpeningRadius(p, 1.0f), 0.85f); // nothing set: method 0
    p.setValue(ParameterKey::OutputSharpeningMethod, 3);
    p.setValue(ParameterKey::ResizedResolution, 600.0f);
    // Method 3 has the table radius 2.25, multiplied by the resolution over 240 with the factor
    // held between 0.5 and 2. Here 600 / 240 = 2.5 is cut to 2, giving 4.5; below, 60 / 240 = 0.25
    // is raised to 0.5, giving 1.125.
    EXPECT_FLOAT_EQ(outputSharpeningRadius(p, 1.0f), 4.5f);
    p.setValue(ParameterKey::ResizedResolution, 60.0f);
    EXPECT_FLOAT_EQ(outputSharpeningRadius(p, 1.0f), 1.125f);
    p.setValue(ParameterKey::ResizedResolution, 300.0f);
    struct Case
    {
        int method;
        float scale;
        float expected;
    };
    p.setValue(ParameterKey::OutputSharpeningRadius, 3.0f);
    // At 300 the resolution factor is 300 / 240 = 1.25, and it applies to methods 2 to 4. Methods
    // 0 to 5 divide by the scale, method 5 starting from the custom radius: 3 / 2 = 1.5. Methods 6
    // and -1 give a plain 1.0 even at scale 4.
    const Case cases[] = {
        {0, 2.0f, 0.425f},          {1, 1.0f, 0.85f},          {2, 1.0f, 1.25f * 3.25f},
        {3, 0.5f, 1.25f * 4.5f},    {4, 1.0f, 1.25f * 1.75f},  {5, 2.0f, 1.5f},
        {6, 4.0f, 1.0f},            {-1, 4.0f, 1.0f},
    };
    for (const Case &c : cases) {
        p.setValue(ParameterKey::OutputSharpeningMethod, c.method);
        EXPECT_FLOAT_EQ(outputSharpeningRadius(p, c.scale), c.expected) << c.method;
    }
    p.setValue(ParameterKey::OutputSharpeningMethod, 0);
    p.setValue(ParameterKey::ResizedResolution, 10000.0f);
    // Method 0 takes no account of the resolution; with the factor at its upper limit of 2 the
    // result would have been 1.7.
    EXPECT_FLOAT_EQ(outputSharpeningRadius(p, 1.0f), 0.85f);
}

TEST(ResizeGeometry, OutputSharpeningAmount)
{
    struct Case
    {
        int amount;
        int method;
        float expected;
    };
    // Method 1 has its own, stronger row of amounts (0.3, 0.6, 0.9); the other methods tried share
    // 0.18, 0.35 and 0.5. An amount outside 0 to 2 means no sharpening.
    const Case cases[] = {{0, 1, 0.3f},  {0, 2, 0.18f}, {1, 1, 0.6f}, {1, 0, 0.35f},
                          {2, 1, 0.9f},  {2, 5, 0.5f},  {3, 1, 0.0f}, {-1, 2, 0.0f}};
    for (const Case &c : cases)
        EXPECT_EQ(outputSharpeningAmount(c.amount, c.method, 1.0), c.expected) << c.amount << "," << c.method;
    // The division is done in double and narrowed once at the end; the exact comparison would
    // notice a different order of rounding.
    EXPECT_EQ(outputSharpeningAmount(2, 1, 3.0), float(0.9 / 3.0));
}

TEST(ResizeGeometry, SourceMargin)
{
    FilterParameters p;
    EXPECT_EQ(resizeSourceMargin(p, 1.0, 1.0), 0);
    EXPECT_EQ(resizeSourceMargin(p, 0.5, 1.0), 0);
    // Enlarging along one axis is enough for the margin of 8, even while the other axis shrinks.
    EXPECT_EQ(resizeSourceMargin(p, 1.01, 0.5), 8);
    // The JPEG part is 4 for every amount from 1 up.
    for (int amount : {1, 18, 24, 25, 100, 1000}) {
        p.setValue(ParameterKey::JpegRepairAmount, amount);
        EXPECT_EQ(resizeSourceMargin(p, 1.0, 1.0), 4) << amount;
        // The parts are not added up; the largest wins. Enlarging needs 8 and JPEG repair 4, and
        // the result is 8, not 12.
        EXPECT_EQ(resizeSourceMargin(p, 2.0, 2.0), 8) << amount;
    }
    p.setValue(ParameterKey::JpegRepairAmount, 0);
    p.setValue(ParameterKey::TextureAmount, 50);
    EXPECT_EQ(resizeSourceMargin(p, 0.5, 0.5), 2);
    p.setValue(ParameterKey::JpegRepairAmount, 3);
    // Again the maximum: texture alone needs 2, JPEG repair 4, together 4.
    EXPECT_EQ(resizeSourceMargin(p, 0.5, 0.5), 4);
}

TEST(ResizeGeometry, IsReduction)
{
    EXPECT_TRUE(isReduction(0.5, 0.5));
    EXPECT_TRUE(isReduction(1.0, 0.99));
    EXPECT_FALSE(isReduction(1.0, 1.0));
    // One axis above 1 rules out a reduction, however small the other; with neither above 1, at
    // least one must be below it.
    EXPECT_FALSE(isReduction(1.5, 0.5));
    EXPECT_FALSE(isReduction(2.0, 2.0));
}
