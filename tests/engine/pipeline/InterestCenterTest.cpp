// Smart-crop interest centre: the seed of flat and empty images, a bright
// square, thin images, offset bounds and the two sample depths.
#include "engine/pipeline/InterestCenter.h"

#include <gtest/gtest.h>

namespace {

template <typename T>
void paintSquare(Image<T> &image, const Rect &square, T value)
{
    for (int y = square.top; y < square.bottom; ++y)
        for (int x = square.left; x < square.right; ++x)
            for (int c = 0; c < image.layout.totalChannels; ++c)
                image.pixel(x, y)[c] = value;
}

} // namespace

TEST(InterestCenter, ImagesWithoutContrastKeepTheSeed)
{
    struct Case
    {
        Rect bounds;
        unsigned char grey;
        double x;
        double y;
    };
    const Case cases[] = {
        {Rect(0, 0, 1024, 768), 120, 0.5, 0.5},
        {Rect(0, 0, 1023, 768), 120, 511.0 / 1023.0, 0.5},
        {Rect(0, 0, 64, 48), 0, 0.5, 0.5}, // all black: every pixel passes with weight 0
        {Rect(0, 0, 0, 0), 0, 0.5, 0.5},   // no pixels: the centre, not a division by zero
        {Rect(0, 0, 0, 10), 0, 0.5, 0.5},
        // The left and top edges are not subtracted: (150, 150) / 100, clamped.
        {Rect(100, 100, 200, 200), 80, 1.0, 1.0},
    };
    for (const Case &c : cases) {
        Image<unsigned char> image(PixelLayout::rgb(), c.bounds);
        image.fill(c.grey);
        const InterestCenter centre = computeInterestCenter(image);
        EXPECT_DOUBLE_EQ(centre.x, c.x) << c.bounds.right;
        EXPECT_DOUBLE_EQ(centre.y, c.y) << c.bounds.right;
    }
}

TEST(InterestCenter, ABrightSquareDrawsTheCentreOntoIt)
{
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 400, 300));
    image.fill(0);
    paintSquare<unsigned char>(image, Rect(50, 40, 111, 101), 230); // centre (80, 70)
    const InterestCenter centre = computeInterestCenter(image);
    EXPECT_NEAR(centre.x * 400.0, 80.0, 1.0);
    EXPECT_NEAR(centre.y * 300.0, 70.0, 1.0);

    // The same picture in 16 bits gives the same centre, but for the seed's
    // weight of 1, which counts less against 16-bit gradients.
    Image<unsigned short> deep(PixelLayout::rgb(), Rect(0, 0, 400, 300));
    deep.fill(0);
    paintSquare<unsigned short>(deep, Rect(50, 40, 111, 101), 230 * 128);
    const InterestCenter deepCentre = computeInterestCenter(deep);
    EXPECT_NEAR(deepCentre.x, centre.x, 1e-4);
    EXPECT_NEAR(deepCentre.y, centre.y, 1e-4);
}

TEST(InterestCenter, DimTexturesCountAgainstTheBrightestGreyNotTheStrongestEdge)
{
    // A faint square on black passes the test when nothing is brighter, and
    // is outweighed by nothing: its own centre comes back.
    Image<unsigned char> image(PixelLayout::rgb(), Rect(0, 0, 200, 200));
    image.fill(0);
    paintSquare<unsigned char>(image, Rect(140, 140, 161, 161), 12);
    const InterestCenter centre = computeInterestCenter(image);
    EXPECT_NEAR(centre.x * 200.0, 150.0, 2.0);
    EXPECT_NEAR(centre.y * 200.0, 150.0, 2.0);

    // A white pixel block elsewhere raises the threshold above the faint
    // square's edges, so only the white block counts.
    paintSquare<unsigned char>(image, Rect(20, 20, 31, 31), 255);
    const InterestCenter moved = computeInterestCenter(image);
    EXPECT_NEAR(moved.x * 200.0, 25.0, 2.0);
    EXPECT_NEAR(moved.y * 200.0, 25.0, 2.0);
}

TEST(InterestCenter, ThinImagesUseOneSidedDifferences)
{
    // One pixel wide: only vertical differences count.
    Image<unsigned char> column(PixelLayout::rgb(), Rect(0, 0, 1, 100));
    column.fill(0);
    paintSquare<unsigned char>(column, Rect(0, 20, 1, 41), 200);
    const InterestCenter c = computeInterestCenter(column);
    EXPECT_EQ(c.x, 0.0);
    EXPECT_NEAR(c.y * 100.0, 30.0, 1.0);

    // One pixel high, likewise across.
    Image<unsigned short> row(PixelLayout(ColourModeGrey, 1, false), Rect(0, 0, 100, 1));
    row.fill(0);
    paintSquare<unsigned short>(row, Rect(60, 0, 81, 1), 20000);
    const InterestCenter r = computeInterestCenter(row);
    EXPECT_NEAR(r.x * 100.0, 70.0, 1.0);
    EXPECT_EQ(r.y, 0.0);
}

// The copy a photo's point of interest is found on: the photo itself up to
// 1024 pixels on its longer side, else that side brought to 1024 pixels, at
// (0, 0) wherever the photo's bounds begin.
TEST(InterestCenter, APhotoIsAnalysedOnACopyOfAtMost1024PixelsASide)
{
    const struct
    {
        Rect photo;
        Rect copy;
    } cases[] = {
        {Rect(0, 0, 800, 600), Rect(0, 0, 800, 600)},
        {Rect(0, 0, 1024, 1024), Rect(0, 0, 1024, 1024)},
        {Rect(0, 0, 4096, 2048), Rect(0, 0, 1024, 512)},
        {Rect(0, 0, 1300, 600), Rect(0, 0, 1024, 473)},  // 600 * 1024 / 1300 = 472.6
        {Rect(0, 0, 700, 1100), Rect(0, 0, 652, 1024)},  // 700 * 1024 / 1100 = 651.6
        {Rect(100, 50, 900, 650), Rect(0, 0, 800, 600)},
        {Rect(0, 0, 0, 0), Rect(0, 0, 0, 0)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.photo.left << "," << c.photo.top << " " << c.photo.width() << "x"
                                        << c.photo.height());
        EXPECT_EQ(interestAnalysisBounds(c.photo), c.copy);
    }
}

// A photo's point of interest in fractions of the photo, whatever its size,
// its depth and where its bounds begin; a buffer that is no photo of the
// layout has the middle.
TEST(InterestCenter, APhotosPointOfInterestIsAFractionOfThePhoto)
{
    const struct
    {
        const char *what;
        Rect bounds;
        int bytesPerSample;
    } cases[] = {
        {"small, 8-bit", Rect(0, 0, 900, 600), 1},
        {"small, away from (0, 0)", Rect(300, 200, 1200, 800), 1},
        {"large, 8-bit", Rect(0, 0, 2700, 1800), 1},
        {"large, 16-bit", Rect(0, 0, 2700, 1800), 2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        // A bright square a fifth of the way across and two thirds down.
        const Rect b = c.bounds;
        const int side = b.width() / 15;
        const Rect square(b.left + b.width() / 5 - side / 2, b.top + b.height() * 2 / 3 - side / 2,
                          b.left + b.width() / 5 + side / 2, b.top + b.height() * 2 / 3 + side / 2);
        BFImageBuffer photo(b, c.bytesPerSample, 3);
        if (c.bytesPerSample == 1) {
            Image<unsigned char> image(PixelLayout::rgb(), photo);
            image.fill(0);
            paintSquare<unsigned char>(image, square, 250);
        } else {
            Image<unsigned short> image(PixelLayout::rgb(), photo);
            image.fill(0);
            paintSquare<unsigned short>(image, square, 32000);
        }
        const InterestCenter centre = photoInterestCenter(photo, PixelLayout::rgb());
        EXPECT_NEAR(centre.x, 0.2, 0.01);
        EXPECT_NEAR(centre.y, 2.0 / 3.0, 0.01);
    }

    BFImageBuffer floats(Rect(0, 0, 90, 60), 4, 3);
    const InterestCenter none = photoInterestCenter(floats, PixelLayout::rgb());
    EXPECT_EQ(none.x, 0.5);
    EXPECT_EQ(none.y, 0.5);
    BFImageBuffer fourSamples(Rect(0, 0, 90, 60), 1, 4);
    EXPECT_EQ(photoInterestCenter(fourSamples, PixelLayout::rgb()).x, 0.5);
}
