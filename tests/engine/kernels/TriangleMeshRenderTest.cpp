// Mesh rendering: the 12-bit value scale, the fill rule between neighbouring
// triangles, large triangles, the placement of grid lines in the output,
// and band-by-band rendering.
#include "MeshTestSupport.h"

#include "engine/kernels/TriangleRasterizer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <vector>

using namespace meshtest;

namespace {

const NeverAbort never;

template <typename T>
struct Corner
{
    double x, y; // output pixels
    T sample;
};

// Fills one triangle, ordered as the mesh renderer orders its triangles.
template <typename T>
void fillTriangle(Image<T> &out, Corner<T> a, Corner<T> b, Corner<T> c)
{
    if ((b.x - a.x) * (c.y - b.y) - (c.x - b.x) * (b.y - a.y) <= 0)
        std::swap(a, b);
    const RasterVertex<T> v[3] = {{int(a.x * 4096), int(a.y * 4096), &a.sample},
                                  {int(b.x * 4096), int(b.y * 4096), &b.sample},
                                  {int(c.x * 4096), int(c.y * 4096), &c.sample}};
    TriangleRasterizer<T> r;
    r.fill(out, v);
}

// The pixels of a 16-bit image that differ from the sentinel 65535, which
// no output sample can take.
std::vector<Point> writtenPixels(const Image<unsigned short> &img)
{
    std::vector<Point> written;
    const Rect b = img.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            if (*img.pixel(x, y) != 65535)
                written.push_back(Point(x, y));
    return written;
}

} // namespace

TEST(TriangleRasterizer, ValuesPassThroughTheTwelveBitScale)
{
    struct Case8
    {
        unsigned char in, out;
    };
    for (Case8 c : {Case8{0, 0}, Case8{1, 0}, Case8{128, 127}, Case8{200, 200}, Case8{254, 254}, Case8{255, 255}}) {
        Image<unsigned char> out(greyLayout(), Rect(0, 0, 8, 8));
        out.fill(77);
        fillTriangle<unsigned char>(out, {0, 0, c.in}, {6, 0, c.in}, {0, 6, c.in});
        EXPECT_EQ(*out.pixel(0, 0), c.out) << int(c.in); // vertex 0 itself
        EXPECT_EQ(*out.pixel(2, 2), c.out) << int(c.in);
    }
    struct Case16
    {
        unsigned short in, out;
    };
    for (Case16 c : {Case16{0, 0}, Case16{7, 0}, Case16{1001, 1000}, Case16{16384, 16384}, Case16{32768, 32768}}) {
        Image<unsigned short> out(greyLayout(), Rect(0, 0, 8, 8));
        out.fill(77);
        fillTriangle<unsigned short>(out, {0, 0, c.in}, {6, 0, c.in}, {0, 6, c.in});
        EXPECT_EQ(*out.pixel(0, 0), c.out) << c.in;
        EXPECT_EQ(*out.pixel(1, 3), c.out) << c.in;
    }
}

TEST(TriangleRasterizer, TrianglesWithinOneRowWriteNothing)
{
    Image<unsigned short> out(greyLayout(), Rect(0, 0, 16, 4));
    out.fill(65535);
    // All corners between rows 1 and 2.
    fillTriangle<unsigned short>(out, {0, 1.01, 100}, {15, 1.2, 100}, {3, 1.99, 100});
    EXPECT_TRUE(writtenPixels(out).empty());
    // Corners on one row exactly: no height at all.
    fillTriangle<unsigned short>(out, {0, 2, 100}, {15, 2, 100}, {7, 2, 100});
    EXPECT_TRUE(writtenPixels(out).empty());
}

TEST(TriangleRasterizer, SharedEdgesBelongToTheTriangleRightOfAndBelowThem)
{
    struct Case
    {
        const char *what;
        Corner<unsigned short> first[3];  // left or upper
        Corner<unsigned short> second[3]; // right or lower
    };
    const Case cases[] = {
        {"vertical edge x = 4", {{0, 4, 0}, {4, 0, 0}, {4, 8, 0}}, {{4, 0, 0}, {8, 4, 0}, {4, 8, 0}}},
        {"horizontal edge y = 4", {{0, 4, 0}, {4, 0, 0}, {8, 4, 0}}, {{0, 4, 0}, {8, 4, 0}, {4, 8, 0}}},
        {"diagonal", {{0, 0, 0}, {8, 0, 0}, {0, 8, 0}}, {{8, 0, 0}, {8, 8, 0}, {0, 8, 0}}},
        {"slanted, off the pixel grid", {{0.3, 0.2, 0}, {7.7, 1.1, 0}, {2.5, 7.9, 0}},
         {{7.7, 1.1, 0}, {6.9, 7.6, 0}, {2.5, 7.9, 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Image<unsigned short> a(greyLayout(), Rect(0, 0, 9, 9));
        Image<unsigned short> b(greyLayout(), Rect(0, 0, 9, 9));
        a.fill(65535);
        b.fill(65535);
        fillTriangle(a, c.first[0], c.first[1], c.first[2]);
        fillTriangle(b, c.second[0], c.second[1], c.second[2]);
        const std::vector<Point> wa = writtenPixels(a), wb = writtenPixels(b);
        for (const Point &p : wa)
            EXPECT_EQ(*b.pixel(p.x, p.y), 65535) << "written twice: " << p.x << "," << p.y;
        if (c.first[1].x == 4 && c.first[2].x == 4) { // the vertical edge
            for (int y = 1; y < 8; ++y)
                EXPECT_NE(*b.pixel(4, y), 65535) << y;
        }
        if (c.first[0].y == 4 && c.first[2].y == 4) { // the horizontal edge
            for (int x = 1; x < 8; ++x)
                EXPECT_NE(*b.pixel(x, 4), 65535) << x;
        }
        if (c.first[1].x == 8 && c.first[2].y == 8) { // the square: every pixel of it once
            EXPECT_EQ(wa.size() + wb.size(), 64u);
        }
    }
}

// Triangles 2048 and 3000 output pixels across: their products pass 32
// bits. The values are chosen so that the gradient is a whole number of
// 12-bit steps per pixel, which the fixed point keeps exactly.
TEST(TriangleRasterizer, LargeTrianglesInterpolateAcrossTheirWholeSpan)
{
    Image<unsigned char> tile(greyLayout(), Rect(1000, 500, 1064, 540));
    tile.fill(7);
    fillTriangle<unsigned char>(tile, {0, 0, 0}, {2048, 0, 255}, {0, 2048, 0}); // 2 steps per pixel
    for (int y = 500; y < 540; ++y)
        for (int x = 1000; x < 1064; ++x)
            ASSERT_EQ(*tile.pixel(x, y), (255 * 2 * x) >> 12) << x << "," << y;

    Image<unsigned short> far(greyLayout(), Rect(2990, 0, 3000, 4));
    far.fill(65535);
    fillTriangle<unsigned short>(far, {0, 0, 0}, {3000, 0, 24000}, {0, 3000, 0}); // 1 step per pixel
    EXPECT_EQ(*far.pixel(2990, 1), 8 * 2990);
    EXPECT_EQ(*far.pixel(2996, 3), 8 * 2996);
    EXPECT_EQ(*far.pixel(2997, 3), 65535); // outside: x + y >= 3000
}

TEST(TriangleMeshRender, GridLinesInOutputCoordinates)
{
    // Crop columns 10..19 (ten wide) onto 40 output pixels: scale 4, source
    // centre 14.5, output centre 19.5.
    MeshOver<unsigned char> m(Rect(0, 0, 24, 12), [](int, int) { return 0; });
    const MeshOutputMapping map = m.mesh->outputMapping(Point(0, 0), Rect(10, 0, 20, 10), Rect(0, 0, 40, 40));
    struct Case
    {
        int column;
        int x;
    };
    const Case columns[] = {
        {0, 0},                   // the first source column, though the crop starts further right
        {5, -75776},              // (5 - 14.5) * 4 + 19.5 = -18.5
        {10, 6144},               // the crop's first column: 1.5
        {19, 160153},             // the crop's last column: 40 - 0.9 = 39.1
        {20, 169984},             // 41.5
    };
    for (const Case &c : columns)
        EXPECT_EQ(map.columnX[c.column], c.x) << c.column;
    EXPECT_EQ(map.rowY[0], 0);
    EXPECT_EQ(map.rowY[1], 22528); // 5.5
    EXPECT_EQ(map.rowY[9], 160153);

    // With an origin the grid starts at that source position.
    const MeshOutputMapping shifted = m.mesh->outputMapping(Point(8, 3), Rect(10, 0, 20, 10), Rect(0, 0, 40, 40));
    EXPECT_EQ(shifted.columnX[2], 6144);
    EXPECT_EQ(shifted.columnX[11], 160153);
    EXPECT_EQ(shifted.rowY[0], 55296); // source row 3: 13.5
}

TEST(TriangleMeshRender, BandsMatchTheWholeOutput)
{
    MeshOver<unsigned char> m(randomImage<unsigned char>(PixelLayout::rgba(), Rect(0, 0, 20, 16), 5));
    m.mesh->diagonalThreshold = 44;
    m.mesh->flatnessThreshold = 63;
    m.mesh->optimise(4, 2, nullptr, never);
    const Rect crop(2, 1, 18, 15), output(0, 0, 51, 45);
    Image<unsigned char> whole(PixelLayout::rgba(), output);
    whole.fill(0);
    m.mesh->render(whole, Point(0, 0), crop, output, nullptr, never);
    for (const Rect band : {Rect(0, 0, 51, 13), Rect(0, 13, 51, 14), Rect(0, 14, 51, 45), Rect(20, 30, 31, 41)}) {
        Image<unsigned char> part(PixelLayout::rgba(), band);
        part.fill(0);
        m.mesh->render(part, Point(0, 0), crop, output, nullptr, never);
        for (int y = band.top; y < band.bottom; ++y)
            for (int x = band.left; x < band.right; ++x)
                for (int c = 0; c < 4; ++c)
                    ASSERT_EQ(part.pixel(x, y)[c], whole.pixel(x, y)[c]) << x << "," << y;
    }
}

TEST(TriangleMeshRender, RefusesWhatItCannotDraw)
{
    MeshOver<unsigned char> m(Rect(0, 0, 8, 8), [](int x, int) { return x; });
    Image<unsigned char> grey(greyLayout(), Rect(0, 0, 16, 16));
    Image<unsigned char> rgb(PixelLayout::rgb(), Rect(0, 0, 16, 16));
    EXPECT_THROW(m.mesh->render(grey, Point(0, 0), Rect(0, 0, 0, 8), Rect(0, 0, 16, 16), nullptr, never),
                 std::invalid_argument);
    EXPECT_THROW(m.mesh->render(grey, Point(0, 0), Rect(0, 0, 8, 8), Rect(0, 0, 16, 0), nullptr, never),
                 std::invalid_argument);
    EXPECT_THROW(m.mesh->render(rgb, Point(0, 0), Rect(0, 0, 8, 8), Rect(0, 0, 16, 16), nullptr, never),
                 std::invalid_argument);
    // Output positions past the fixed-point range.
    EXPECT_THROW(m.mesh->render(grey, Point(0, 0), Rect(0, 0, 8, 8), Rect(0, 0, 1000000, 16), nullptr, never),
                 std::out_of_range);
    AbortAfter abort(0);
    EXPECT_THROW(m.mesh->render(grey, Point(0, 0), Rect(0, 0, 8, 8), Rect(0, 0, 16, 16), nullptr, abort),
                 RenderAbortException);
}
