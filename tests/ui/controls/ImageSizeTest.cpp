// One output dimension: conversions between units, clamps, change
// tolerances, resolution changes and refused values.
#include "ui/controls/ImageSize.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// Checks ImageSize, which holds one output dimension as a pixel count, an original pixel count and
// a resolution, and reads or sets it in a chosen unit. Most tests start from pixelsAt300, change
// one thing and look at both the returned flag and the stored numbers, because a value can be
// stored without a change being reported. Expected figures follow from 300 pixels per inch, so
// 2400 pixels are 8 inches and 3000 pixels are 10. The tests share no state and can run in any
// order.
constexpr double infinity = std::numeric_limits<double>::infinity();
constexpr double notANumber = std::numeric_limits<double>::quiet_NaN();

// The original and the current count are the same, so a fresh size reads 100 percent. Changing the
// unit afterwards leaves the pixel count alone.
ImageSize pixelsAt300(double pixels, int unit = ImageSize::Pixels)
{
    ImageSize size(pixels, pixels, ImageSize::Pixels, 300, ImageSize::PixelsPerInch);
    size.setUnit(unit);
    return size;
}

} // namespace

TEST(ImageSizeTest, ReadsInEveryUnit)
{
    const ImageSize size = pixelsAt300(2400);
    struct Case
    {
        int unit;
        double value;
    };
    // 2400 pixels at 300 per inch are 8 inches, hence 8 * 2.54 = 20.32 cm, 8 * 72 = 576 points and
    // 8 * 6 = 48 picas. The code 7 is no unit and reads as 1.
    for (const Case c : {Case{ImageSize::Pixels, 2400}, Case{ImageSize::Percent, 100},
                         Case{ImageSize::Inches, 8}, Case{ImageSize::Centimetres, 20.32},
                         Case{ImageSize::Millimetres, 203.2}, Case{ImageSize::Points, 576},
                         Case{ImageSize::Picas, 48}, Case{7, 1.0}}) {
        SCOPED_TRACE(c.unit);
        EXPECT_NEAR(size.value(c.unit), c.value, 1e-9);
    }
}

TEST(ImageSizeTest, ConvertedValuesAreClampedAndEveryUnitRoundTrips)
{
    for (int unit = 0; unit < ImageSize::UnitCount; ++unit) {
        SCOPED_TRACE(unit);
        ImageSize size = pixelsAt300(2400, unit);
        // The same 2400 pixels expressed in the unit under test, for example 576 in points or 100
        // in percent, so setting it must lead back to 2400.
        const double eightInches = ImageSize(2400, 2400, 0, 300, 0).value(unit);
        // Below 4 pixels in every unit: even as inches it is only 0.03 pixels.
        size.setValue(0.0001);
        EXPECT_EQ(size.pixels(), 4);
        size.setValue(1e12);
        EXPECT_EQ(size.pixels(), 300000);
        size.setValue(eightInches);
        EXPECT_NEAR(size.pixels(), 2400, 1e-6);
    }
    // An unknown unit converts to 1 pixel, which the clamp raises.
    EXPECT_EQ(ImageSize(100, 50, 9, 300, 0).pixels(), 4);
}

TEST(ImageSizeTest, ChangeTolerances)
{
    ImageSize atMinimum = pixelsAt300(4);
    // The flag compares the asked 2 with the current 4, before the clamp, so true does not prove
    // that the pixel count moved.
    EXPECT_TRUE(atMinimum.setValue(2)) << "the asked value differs by 2";
    EXPECT_EQ(atMinimum.pixels(), 4);

    ImageSize inches = pixelsAt300(3000, ImageSize::Inches);
    // 10.005 inches are 3001.5 pixels. The step of 0.005 inch is too small to report but is still
    // kept, so false does not mean that pixels() is unchanged.
    EXPECT_FALSE(inches.setValue(10.005));
    EXPECT_DOUBLE_EQ(inches.pixels(), 3001.5) << "stored although no change is reported";

    ImageSize largest = pixelsAt300(300000);
    // Unlike setValue above, setPixels drops a change that is too small to report.
    EXPECT_FALSE(largest.setPixels(300000.005));
    EXPECT_EQ(largest.pixels(), 300000);
    EXPECT_TRUE(largest.setPixels(500000));
    EXPECT_EQ(largest.pixels(), 500000) << "setPixels does not clamp";
}

TEST(ImageSizeTest, ResolutionUnits)
{
    ImageSize size = pixelsAt300(3000);
    EXPECT_NEAR(size.resolutionIn(ImageSize::PixelsPerCentimetre), 118.11023622, 1e-8);
    EXPECT_TRUE(size.setResolutionUnit(ImageSize::PixelsPerCentimetre));
    EXPECT_DOUBLE_EQ(size.resolutionIn(ImageSize::PixelsPerInch), 300) << "unit changes keep ppi";
    // 118.11 per centimetre is 118.11 * 2.54 = 299.9994 per inch, slightly less than 300 because
    // the typed figure is rounded.
    size.setResolution(118.11, false);
    EXPECT_NEAR(size.resolutionIn(ImageSize::PixelsPerInch), 299.9994, 1e-9);

    // At least 1 pixel per inch, in either unit.
    size.setResolution(0.5, false);
    // The lower limit applies after conversion to inches: 0.5 per centimetre is 1.27 per inch and
    // passes, while 0.3 is 0.762 and is raised to 1.
    EXPECT_DOUBLE_EQ(size.resolutionIn(ImageSize::PixelsPerInch), 0.5 * 2.54);
    size.setResolution(0.3, false);
    EXPECT_DOUBLE_EQ(size.resolutionIn(ImageSize::PixelsPerInch), 1);
    ASSERT_TRUE(size.setResolutionUnit(ImageSize::PixelsPerInch));
    size.setResolution(0.5, false);
    EXPECT_DOUBLE_EQ(size.resolution(), 1);
}

TEST(ImageSizeTest, ResolutionChangeKeepsPhysicalSizesAndPixelCounts)
{
    struct Case
    {
        int unit;
        double pixelsAfter;
    };
    // With keepValue true, 10 inches stay 10 inches, so 3000 pixels become 10 * 240 = 2400. Pixels
    // and percent do not depend on the resolution and keep 3000.
    for (const Case c : {Case{ImageSize::Inches, 2400}, Case{ImageSize::Pixels, 3000},
                         Case{ImageSize::Percent, 3000}, Case{ImageSize::Millimetres, 2400}}) {
        SCOPED_TRACE(c.unit);
        ImageSize size = pixelsAt300(3000, c.unit);
        EXPECT_TRUE(size.setResolution(240, true));
        EXPECT_NEAR(size.pixels(), c.pixelsAfter, 1e-9);
        EXPECT_DOUBLE_EQ(size.resolution(), 240);
    }
    ImageSize size = pixelsAt300(3000, ImageSize::Inches);
    EXPECT_FALSE(size.setResolution(240, false)) << "keepValue false never reports";
    EXPECT_DOUBLE_EQ(size.resolution(), 240);
    // The pixels stay, so the physical size is what gives way: 3000 / 240 = 12.5 inches instead of
    // 10.
    EXPECT_EQ(size.pixels(), 3000);
    EXPECT_FALSE(size.setResolution(240.0005, true)) << "within the tolerance";

    ImageSize ppi = pixelsAt300(3000, ImageSize::Inches);
    ppi.setResolutionUnit(ImageSize::PixelsPerCentimetre);
    // The number is taken per inch although the size shows its resolution per centimetre, and that
    // unit stays selected.
    EXPECT_TRUE(ppi.setResolutionPpi(240, true));
    EXPECT_NEAR(ppi.pixels(), 2400, 1e-9);
    EXPECT_EQ(ppi.resolutionUnit(), ImageSize::PixelsPerCentimetre);
    EXPECT_FALSE(ppi.setResolutionPpi(200, false));
    EXPECT_DOUBLE_EQ(ppi.resolutionIn(ImageSize::PixelsPerInch), 200);
}

TEST(ImageSizeTest, RefusedCodes)
{
    ImageSize size = pixelsAt300(3000, ImageSize::Inches);
    // False covers both an unknown code and the unit already in use; in either case the unit stays
    // as it was.
    EXPECT_FALSE(size.setUnit(7));
    EXPECT_FALSE(size.setUnit(-1));
    EXPECT_FALSE(size.setUnit(ImageSize::Inches));
    EXPECT_EQ(size.unit(), ImageSize::Inches);
    EXPECT_TRUE(size.setUnit(ImageSize::Picas));
    EXPECT_FALSE(size.setResolutionUnit(2));
    EXPECT_FALSE(size.setResolutionUnit(ImageSize::PixelsPerInch));
    EXPECT_EQ(size.resolutionUnit(), ImageSize::PixelsPerInch);
}

TEST(ImageSizeTest, ConstructionConvertsAndTakesTheOriginalWhenItIsZero)
{
    const ImageSize inches(0, 10, ImageSize::Inches, 118.11, ImageSize::PixelsPerCentimetre);
    // 118.11 per centimetre is 299.9994 per inch, and ten inches of that are 2999.994 pixels. The
    // original taken from it loses its fraction and becomes 2999.
    EXPECT_NEAR(inches.pixels(), 2999.994, 1e-9);
    EXPECT_EQ(inches.originalPixels(), 2999);

    const ImageSize tiny(0, 1, ImageSize::Pixels, 300, 0);
    EXPECT_EQ(tiny.pixels(), 4);
    // The original is taken after the clamp, so it is 4 and not the 1 pixel asked for.
    EXPECT_EQ(tiny.originalPixels(), 4);

    EXPECT_DOUBLE_EQ(ImageSize(100, 50, 0, 300, 5).resolution(), 1) << "unknown resolution unit";
}

TEST(ImageSizeTest, NonFiniteNumbersNeverEnter)
{
    // NaN compares false with everything, so a range check alone need not stop it. Every setter
    // has to leave the earlier numbers exactly as they were.
    for (const double bad : {notANumber, infinity, -infinity}) {
        SCOPED_TRACE(bad);
        ImageSize size = pixelsAt300(3000, ImageSize::Inches);
        EXPECT_FALSE(size.setValue(bad));
        EXPECT_FALSE(size.setPixels(bad));
        EXPECT_FALSE(size.setResolution(bad, true));
        EXPECT_FALSE(size.setResolutionPpi(bad, false));
        size.setOriginalPixels(bad);
        EXPECT_EQ(size.pixels(), 3000);
        EXPECT_EQ(size.originalPixels(), 3000);
        EXPECT_DOUBLE_EQ(size.resolution(), 300);
    }
}

TEST(ImageSizeTest, PercentOfNothingIsZero)
{
    ImageSize size = pixelsAt300(3000, ImageSize::Percent);
    size.setOriginalPixels(0);
    // Without an original there is nothing to divide by, so the reading is 0. Computing pixels
    // back from that 0 would lose the 3000, which is why the resolution change below must not do
    // it.
    EXPECT_EQ(size.value(), 0);
    EXPECT_TRUE(size.setResolution(240, true));
    EXPECT_EQ(size.pixels(), 3000) << "a resolution change in percent keeps the pixels";
}
