// The stand-alone display colour correction: from the file's profile (or
// sRGB) to the display's (or sRGB), in place or into 32-bit pixels.
#include "app/StandaloneHostAdapter.h"
#include "platform/UserSettingsKeys.h"

#include "ColorProfileFixtures.h"
#include "ImageFileFixtures.h"
#include "ScopedEnvironment.h"
#include "ScopedUserSettings.h"
#include "VirtualXServer.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <vector>

using namespace fixtures;

namespace {

// Each test loads a file through the adapter, fills a small display image with known samples,
// converts it and compares the samples. settings is declared before adapter, so the scoped
// settings are in place when the adapter is built and outlive it.
class DisplayColourTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without
        // its directory or settings.
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(settings.isValid());
    }

    // Loads a 5 x 3 TIFF with the profile into the adapter.
    void load(const QByteArray &profile)
    {
        TiffRecipe recipe;
        recipe.width = 5;
        recipe.height = 3;
        recipe.icc = profile;
        const QString path = dir.filePath(QStringLiteral("shown.tif"));
        ASSERT_TRUE(writeTiff(path, recipe));
        adapter.addFiles({path});
        ASSERT_TRUE(adapter.setCurrentImage(adapter.imageIDs().last(), false));
    }

    // A display image of 5 x 3 pixels whose rows (15 bytes) are padded to
    // 16; the padding byte holds 0xAB. Every sample differs.
    static void fillShown(Image<unsigned char> &image, const unsigned char *only = nullptr)
    {
        // Filling the whole buffer first, then overwriting the samples, leaves 0xAB in the padding
        // alone, so a conversion that runs past a row's samples shows up.
        std::fill(image.pixels.data, image.pixels.data + image.pixels.byteCount(), 0xAB);
        // Without only, the value wraps at 256: pixel (4, 2), channel 2 gives 17 * 14 + 120 = 358,
        // stored as 102. With only, the image is one flat colour and any pixel can stand for the
        // rest.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 5; ++x)
                for (int c = 0; c < 3; ++c)
                    image.pixel(x, y)[c] = only ? only[c] : static_cast<unsigned char>(17 * (x + 5 * y) + 60 * c);
    }

    QTemporaryDir dir;
    ScopedUserSettings settings;
    StandaloneHostAdapter adapter;
};

// Right and bottom are exclusive: x runs from 0 to 4 and y from 0 to 2.
const Rect Shown(0, 0, 5, 3);

} // namespace

TEST_F(DisplayColourTest, SRgbToSRgbChangesNoSampleByMoreThanOne)
{
    // Forcing sRGB as the target keeps the result independent of the display profile of the
    // machine running the test.
    UserSettingsKeys::write(UserSettingsKeys::ForceSRGBDefaultColorSpace, true);
    load(QByteArray());
    Image<unsigned char> image(PixelLayout::rgb(), Shown);
    // The padding checks below read byte 15 of a row, which is padding only while 15 sample bytes
    // are rounded up to 16.
    ASSERT_EQ(image.pixels.rowBytes, 16);
    fillShown(image);
    Image<unsigned char> original(PixelLayout::rgb(), Shown);
    fillShown(original);

    // A null destination converts the image in place.
    adapter.colorCorrectForDisplay(image, QPoint(), nullptr);
    for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_LE(std::abs(int(image.pixel(x, y)[c]) - int(original.pixel(x, y)[c])), 1);
        EXPECT_EQ(image.row(y)[15], 0xAB) << "padding of row " << y;
    }

    // Into 32-bit pixels: blue, green, red, 255, rows of 4 x width bytes.
    fillShown(original);
    // Starting from zeros proves that the 255 in each fourth byte was written by the conversion.
    std::vector<unsigned char> destination(4 * 15, 0);
    // The point is not zero here, yet the checks expect the first pixel at the start of the
    // destination: the point must not shift the output.
    adapter.colorCorrectForDisplay(original, QPoint(3, 4), destination.data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            // Destination rows have no padding, so pixel (2, 1) starts at 4 * (5 + 2) = byte 28.
            const unsigned char *d = destination.data() + 4 * (5 * y + x);
            // The comparison is with the image converted in place and has no tolerance: both ways
            // of converting must agree exactly, apart from the channel order.
            EXPECT_EQ(d[0], image.pixel(x, y)[2]);
            EXPECT_EQ(d[1], image.pixel(x, y)[1]);
            EXPECT_EQ(d[2], image.pixel(x, y)[0]);
            EXPECT_EQ(d[3], 255);
        }
    // Converting into a destination leaves the image as it was.
    Image<unsigned char> untouched(PixelLayout::rgb(), Shown);
    fillShown(untouched);
    EXPECT_EQ(std::memcmp(original.pixels.data, untouched.pixels.data, original.pixels.byteCount()), 0);
}

TEST_F(DisplayColourTest, AWideGamutProfileIsConverted)
{
    UserSettingsKeys::write(UserSettingsKeys::ForceSRGBDefaultColorSpace, true);
    const QByteArray wide = colorfixtures::wideGamutProfile();
    // An empty array would make a file without a profile, as in the test above, and nothing wide
    // would be converted.
    ASSERT_FALSE(wide.isEmpty());
    load(wide);

    Image<unsigned char> image(PixelLayout::rgb(), Shown);
    fillShown(image, colorfixtures::WideInput);
    adapter.colorCorrectForDisplay(image, QPoint(), nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(image.pixel(4, 2)[c], colorfixtures::WideInSRgb[c], 2) << "channel " << c;
    EXPECT_EQ(image.row(1)[15], 0xAB);

    // The image now holds converted colours, so it is refilled; otherwise the conversion would be
    // applied twice.
    fillShown(image, colorfixtures::WideInput);
    std::vector<unsigned char> destination(4 * 15, 0);
    adapter.colorCorrectForDisplay(image, QPoint(), destination.data());
    // Index 7 is pixel (2, 1), and channel 2 comes first because the destination starts with blue.
    EXPECT_NEAR(destination[4 * 7 + 0], colorfixtures::WideInSRgb[2], 2);
    EXPECT_NEAR(destination[4 * 7 + 1], colorfixtures::WideInSRgb[1], 2);
    EXPECT_NEAR(destination[4 * 7 + 2], colorfixtures::WideInSRgb[0], 2);
    EXPECT_EQ(destination[4 * 7 + 3], 255);
}

TEST_F(DisplayColourTest, AnUnreadableProfileShowsTheColoursUnconverted)
{
    load(fakeProfile());
    Image<unsigned char> image(PixelLayout::rgb(), Shown);
    fillShown(image);
    Image<unsigned char> original(PixelLayout::rgb(), Shown);
    fillShown(original);
    adapter.colorCorrectForDisplay(image, QPoint(), nullptr);
    // The match is exact and takes in the padding, unlike the sRGB test, which allows a difference
    // of one.
    EXPECT_EQ(std::memcmp(image.pixels.data, original.pixels.data, image.pixels.byteCount()), 0);

    std::vector<unsigned char> destination(4 * 15, 0);
    // The image still equals the original here, so it needs no refill; only the channel order and
    // the fourth byte change.
    adapter.colorCorrectForDisplay(image, QPoint(), destination.data());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const unsigned char *d = destination.data() + 4 * (5 * y + x);
            EXPECT_EQ(d[0], original.pixel(x, y)[2]);
            EXPECT_EQ(d[1], original.pixel(x, y)[1]);
            EXPECT_EQ(d[2], original.pixel(x, y)[0]);
            EXPECT_EQ(d[3], 255);
        }
}

TEST_F(DisplayColourTest, AlphaIsLeftAlone)
{
    UserSettingsKeys::write(UserSettingsKeys::ForceSRGBDefaultColorSpace, true);
    load(colorfixtures::wideGamutProfile());
    Image<unsigned char> image(PixelLayout::rgba(), Rect(0, 0, 2, 1));
    // The red check uses WideInSRgb, so the first three samples must stay in step with WideInput.
    // An alpha of 7 would reveal being scaled or set to 255.
    const unsigned char pixel[4] = {200, 100, 50, 7};
    for (int x = 0; x < 2; ++x)
        std::copy(pixel, pixel + 4, image.pixel(x, 0));
    adapter.colorCorrectForDisplay(image, QPoint(), nullptr);
    EXPECT_NEAR(image.pixel(1, 0)[0], colorfixtures::WideInSRgb[0], 2);
    EXPECT_EQ(image.pixel(0, 0)[3], 7);
    EXPECT_EQ(image.pixel(1, 0)[3], 7);
}

#ifdef AMPLIRO_TEST_HAVE_XCB
// The display's own profile is the target unless the user forces sRGB.
TEST_F(DisplayColourTest, TheDisplaysProfileUnlessSRgbIsForced)
{
    VirtualXServer x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    // DISPLAY must name the virtual server before the adapter looks for a display profile.
    ScopedEnvironment environment("DISPLAY", x.display());
    ASSERT_TRUE(x.publishProfile(colorfixtures::wideGamutProfile()));
    int argc = 1;
    char name[] = "test";
    char *argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so they are declared first and outlive
    // it.
    QCoreApplication app(argc, argv);
    app.setProperty("platformName", QStringLiteral("xcb")); // as on an X11 desktop
    load(QByteArray());

    // An sRGB colour shown on the wide-gamut display.
    Image<unsigned char> image(PixelLayout::rgb(), Shown);
    // This runs the wide-gamut pair backwards: WideInSRgb goes in and WideInput should come out.
    fillShown(image, colorfixtures::WideInSRgb);
    adapter.colorCorrectForDisplay(image, QPoint(), nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(image.pixel(2, 1)[c], colorfixtures::WideInput[c], 3) << "channel " << c;

    // The file is not loaded again, so the changed setting must take effect at the next
    // conversion.
    UserSettingsKeys::write(UserSettingsKeys::ForceSRGBDefaultColorSpace, true);
    fillShown(image, colorfixtures::WideInSRgb);
    adapter.colorCorrectForDisplay(image, QPoint(), nullptr);
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(image.pixel(2, 1)[c], colorfixtures::WideInSRgb[c], 1) << "channel " << c;
}
#endif
