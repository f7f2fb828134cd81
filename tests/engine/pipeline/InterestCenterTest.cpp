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
