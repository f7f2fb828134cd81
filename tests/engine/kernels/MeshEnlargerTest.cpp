// The mesh enlarger's entry: thresholds and levels from texture and scale,
// full coverage of the output, constant and concurrent runs, and the point
// of it all: sharper diagonal edges than cubic resampling.
#include "MeshTestSupport.h"
#include "TestSupport.h"

#include "engine/kernels/MeshEnlarger.h"
#include "engine/kernels/TriangleRasterizer.h"
#include "image/ProgressUpdateSink.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <thread>
#include <vector>

using namespace meshtest;

namespace {

// Shared by the enlarge calls, including those on sixteen threads at once in the concurrent test,
// so it has to tolerate simultaneous use.
const NeverAbort never;


// Runs the enlarger as the pipeline would, with the same luminance plane passed for both luminance
// arguments. The output rectangle starts at (0, 0) and ends at the image's right and bottom, so
// out is expected to begin at the origin. The plane is owned here and lives until the run returns.
template <typename T>
void enlarge(int texture, Image<T> &out, const Image<T> &source, const Rect &crop, Point origin = Point(0, 0),
             ProgressUpdateSink *progress = nullptr)
{
    const std::unique_ptr<SingleChannelImage<T>> lum = luminanceOf(source);
    runMeshEnlarger(texture, out, source, *lum, *lum, crop, Rect(0, 0, out.bounds().right, out.bounds().bottom),
                    origin, progress, never);
}

// Fraction of pixel (x, y) (centre at integers, scale: pixel side) inside
// the scene, by 8 x 8 point samples.
template <typename Inside>
double coverage(double cx, double cy, double side, Inside inside)
{
    // The sample offsets run from -0.4375 to 0.4375 of a side, symmetric about the centre. A pixel
    // with 32 of its 64 points inside gives exactly 0.5.
    int n = 0;
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            n += inside(cx + side * ((i + 0.5) / 8.0 - 0.5), cy + side * ((j + 0.5) / 8.0 - 0.5));
    return n / 64.0;
}

} // namespace

TEST(MeshEnlargerSettings, ThresholdsFromTheTextureAmount)
{
    struct Case
    {
        int texture;
        float diagonal8, flatness8, diagonal16, flatness16;
    };
    const Case cases[] = {
        {0, 25, 51, 3276, 6553}, // also a missing or non-numeric texture amount
        {50, 44, 63, 5734, 8192},
        {100, 63, 76, 8192, 9830},
        {200, 102, 101, 13107, 13107}, // 101, not 102: the factor lies just below 0.1
        {1000, 255, 255, 32768, 32768},
        {-500, 0, 0, 0, 0},
    };
    // Crop and output stay the same for all cases, so only the texture amount moves the
    // thresholds.
    const Rect crop(0, 0, 10, 10), output(0, 0, 40, 40);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texture);
        const MeshEnlargerSettings s8 = meshEnlargerSettings<unsigned char>(c.texture, crop, output);
        const MeshEnlargerSettings s16 = meshEnlargerSettings<unsigned short>(c.texture, crop, output);
        EXPECT_EQ(s8.diagonalThreshold, c.diagonal8);
        EXPECT_EQ(s8.flatnessThreshold, c.flatness8);
        EXPECT_EQ(s16.diagonalThreshold, c.diagonal16);
        EXPECT_EQ(s16.flatnessThreshold, c.flatness16);
    }
}

TEST(MeshEnlargerSettings, LevelFromTheLargerScale)
{
    struct Case
    {
        const char *what;
        Rect crop, output;
        int level, passes;
    };
    // The larger of the width and height scales decides: up to 1 there is no refinement, above 1
    // and below 1.7 level 3, and from 1.7 level 4. The cases sit on both sides of 1.7 and let one
    // axis disagree with the other. An empty crop width is taken as 1, so an output of 2 columns
    // counts as scale 2 rather than dividing by zero.
    const Case cases[] = {
        {"same size", {0, 0, 100, 80}, {0, 0, 100, 80}, 0, 0},
        {"reduced", {0, 0, 100, 80}, {0, 0, 50, 40}, 0, 0},
        {"1.5", {0, 0, 100, 100}, {0, 0, 150, 150}, 3, 2},
        {"1.69", {0, 0, 100, 100}, {0, 0, 169, 169}, 3, 2},
        {"1.7", {0, 0, 100, 100}, {0, 0, 170, 170}, 4, 2},
        {"1.7 in height only", {0, 0, 100, 100}, {0, 0, 100, 170}, 4, 2},
        {"1.69 in width, reduced in height", {0, 0, 100, 100}, {0, 0, 169, 60}, 3, 2},
        {"4, crop off the origin", {30, 20, 94, 84}, {0, 0, 256, 256}, 4, 2},
        {"crop 1 wide", {5, 0, 6, 100}, {0, 0, 1, 100}, 0, 0},
        {"crop 0 wide counts as 1", {5, 0, 5, 100}, {0, 0, 2, 100}, 4, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const MeshEnlargerSettings s = meshEnlargerSettings<unsigned char>(50, c.crop, c.output);
        EXPECT_EQ(s.meshLevel, c.level);
        EXPECT_EQ(s.swapPasses, c.passes);
    }
}

TEST(MeshEnlarger, SameSizeOutputReproducesTheSource)
{
    // Fixed seeds keep the noise the same from run to run, so a failing pixel can be found again.
    std::unique_ptr<Image<unsigned char>> src8 = randomImage<unsigned char>(PixelLayout::rgb(), Rect(0, 0, 24, 20), 1);
    std::unique_ptr<Image<unsigned short>> src16 =
        randomImage<unsigned short>(PixelLayout::rgb(), Rect(0, 0, 24, 20), 2);
    Image<unsigned char> out8(PixelLayout::rgb(), Rect(0, 0, 24, 20));
    Image<unsigned short> out16(PixelLayout::rgb(), Rect(0, 0, 24, 20));
    enlarge(50, out8, *src8, Rect(0, 0, 24, 20));
    enlarge(50, out16, *src16, Rect(0, 0, 24, 20));
    // The last column and row lie 0.1 pixel beyond their output pixels, so
    // those pixels are interpolated rather than copied.
    for (int y = 0; y < 19; ++y)
        for (int x = 0; x < 23; ++x)
            for (int c = 0; c < 3; ++c) {
                const int s8 = src8->pixel(x, y)[c];
                // The 8-bit path goes through fixed point and truncates, so not every value comes
                // back unchanged. For 128: (4096 * 128 + 128) / 255 = 2056, 2056 * 255 = 524280,
                // and shifting right by 12 gives 127. For 40 the same steps give 40.
                ASSERT_EQ(out8.pixel(x, y)[c], (255 * ((4096 * s8 + 128) / 255)) >> 12) << x << "," << y;
                // The 16-bit path loses the three lowest bits, so 16389 comes back as 16384.
                ASSERT_EQ(out16.pixel(x, y)[c], src16->pixel(x, y)[c] & ~7) << x << "," << y;
            }
}

// 64 x 64 source pixels onto 256 x 256: every output pixel is written, and
// written by exactly one triangle.
TEST(MeshEnlarger, FourTimesWritesEveryPixelExactlyOnce)
{
    std::unique_ptr<Image<unsigned short>> photo = photoRegion<unsigned short>(1180, 860, 64, 64);
    // Has to be noted before the next statement moves the photo away and leaves the pointer null;
    // the 8-bit run further down needs the answer as well.
    const bool havePhoto = photo != nullptr;
    MeshOver<unsigned short> m(havePhoto ? std::move(photo)
                                         : randomImage<unsigned short>(PixelLayout::rgb(), Rect(0, 0, 64, 64), 9));
    const Rect crop(0, 0, 64, 64), output(0, 0, 256, 256);
    // The mesh is driven by hand here rather than through runMeshEnlarger, because single
    // triangles have to be watched. The settings are therefore copied into the mesh before
    // optimise runs.
    const MeshEnlargerSettings s = meshEnlargerSettings<unsigned short>(50, crop, output);
    // Scale 4 must select the finest level in the settings table; at another level this test would
    // exercise a different mesh.
    ASSERT_EQ(s.meshLevel, 4);
    m.mesh->diagonalThreshold = s.diagonalThreshold;
    m.mesh->flatnessThreshold = s.flatnessThreshold;
    m.mesh->optimise(s.meshLevel, s.swapPasses, nullptr, never);

    // Triangle by triangle, into an output that holds a sentinel no sample
    // can take.
    Image<unsigned short> out(PixelLayout::rgb(), output);
    out.fill(65535);
    // One counter for each output pixel, addressed as y * 256 + x.
    std::vector<int> writes(256 * 256, 0);
    const MeshOutputMapping map = m.mesh->outputMapping(Point(0, 0), crop, output);
    TriangleRasterizer<unsigned short> rasterizer;
    // After each triangle its surroundings are searched for pixels that lost the sentinel. These
    // are counted and then reset, so the next triangle starts from an untouched output.
    for (int t = 0; t < m.mesh->triangleCount; ++t) {
        m.mesh->renderTriangle(t, map, out, rasterizer);
        // Minimum and maximum start the wrong way round, so the first vertex sets both.
        int x0 = 256, x1 = 0, y0 = 256, y1 = 0;
        for (int v : m.mesh->triangles[t]) {
            const Point g = m.mesh->vertexPosition(v);
            // Mapped positions are in 1/4096 of an output pixel. The end is exclusive and leaves a
            // pixel to spare: a vertex at 43008, which is column 10.5, gives start 10 and end 12,
            // so columns 10 and 11 are searched.
            x0 = std::min(x0, map.columnX[g.x] / 4096);
            x1 = std::max(x1, map.columnX[g.x] / 4096 + 2);
            y0 = std::min(y0, map.rowY[g.y] / 4096);
            y1 = std::max(y1, map.rowY[g.y] / 4096 + 2);
        }
        // Vertices may lie beyond the output's border, so the box is cut to the image before any
        // pixel is addressed.
        for (int y = std::max(y0, 0); y < std::min(y1, 256); ++y)
            for (int x = std::max(x0, 0); x < std::min(x1, 256); ++x) {
                unsigned short *p = out.pixel(x, y);
                // Testing the first channel is enough, since a rendered sample does not exceed
                // 32768.
                if (p[0] != 65535) {
                    ++writes[std::size_t(y * 256 + x)];
                    // Without this reset, a pixel would be counted again for each later triangle
                    // whose box overlaps it, and the check for double writes would fail on a
                    // correct mesh.
                    p[0] = p[1] = p[2] = 65535;
                }
            }
    }
    int unwritten = 0, twice = 0;
    for (int w : writes) {
        // A count of 0 is a hole between triangles; a count above 1 means that neighbours both
        // claimed a shared edge.
        unwritten += w == 0;
        twice += w > 1;
    }
    EXPECT_EQ(unwritten, 0);
    EXPECT_EQ(twice, 0);

    // The entry itself leaves no sentinel, at either depth.
    Image<unsigned short> whole(PixelLayout::rgb(), output);
    whole.fill(65535);
    enlarge(50, whole, *m.source, crop);
    for (unsigned short v : samplesOf(whole))
        ASSERT_NE(v, 65535);
    // At 8 bits every value is a possible sample, so no sentinel exists. Two outputs with opposite
    // fills are compared instead: a pixel left unwritten would be 0 in one and 255 in the other.
    Image<unsigned char> dark(PixelLayout::rgb(), output), light(PixelLayout::rgb(), output);
    std::unique_ptr<Image<unsigned char>> src8 = havePhoto ? photoRegion<unsigned char>(1180, 860, 64, 64)
                                                           : randomImage<unsigned char>(PixelLayout::rgb(), crop, 9);
    dark.fill(0);
    light.fill(255);
    enlarge(50, dark, *src8, crop);
    enlarge(50, light, *src8, crop);
    EXPECT_EQ(samplesOf(dark), samplesOf(light));
}

TEST(MeshEnlarger, ConstantSourceGivesConstantOutput)
{
    const PixelLayout rgba = PixelLayout::rgba();
    Image<unsigned char> src8(rgba, Rect(0, 0, 20, 17));
    Image<unsigned short> src16(rgba, Rect(0, 0, 20, 17));
    for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 20; ++x) {
            const unsigned char c8[4] = {128, 40, 255, 200};
            const unsigned short c16[4] = {16389, 1000, 32768, 20000};
            std::memcpy(src8.pixel(x, y), c8, sizeof c8);
            std::memcpy(src16.pixel(x, y), c16, sizeof c16);
        }
    // The scales are 2.5 across and about 2.47 down, so output pixels fall at uneven positions
    // within the source squares, and rounding that depended on position would break the constant.
    Image<unsigned char> out8(rgba, Rect(0, 0, 50, 42));
    Image<unsigned short> out16(rgba, Rect(0, 0, 50, 42));
    enlarge(50, out8, src8, Rect(0, 0, 20, 17));
    enlarge(50, out16, src16, Rect(0, 0, 20, 17));
    for (int y = 0; y < 42; ++y)
        for (int x = 0; x < 50; ++x) {
            // Only the first sample changes, by the same fixed-point truncation as in the
            // same-size test: 128 becomes 127, while 40, 255 and 200 survive.
            const unsigned char e8[4] = {127, 40, 255, 200};
            // 16389 drops to 16384, the multiple of 8 below it; the other three are multiples of 8
            // already.
            const unsigned short e16[4] = {16384, 1000, 32768, 20000};
            // The fourth channel is included, so alpha has to be interpolated by the same
            // arithmetic as the colours.
            for (int c = 0; c < 4; ++c) {
                ASSERT_EQ(out8.pixel(x, y)[c], e8[c]) << x << "," << y << " " << c;
                ASSERT_EQ(out16.pixel(x, y)[c], e16[c]) << x << "," << y << " " << c;
            }
        }
}

TEST(MeshEnlarger, ConcurrentRunsGiveTheSameBytes)
{
    std::unique_ptr<Image<unsigned char>> src = photoRegion<unsigned char>(1100, 800, 96, 80);
    if (!src)
        src = randomImage<unsigned char>(PixelLayout::rgb(), Rect(0, 0, 96, 80), 4);
    const Rect crop(0, 0, 96, 80);
    Image<unsigned char> single(PixelLayout::rgb(), Rect(0, 0, 288, 240));
    // The reference is rendered alone, before any thread exists, so interference between runs
    // cannot enter it.
    enlarge(50, single, *src, crop);
    const std::vector<unsigned char> expected = samplesOf(single);

    std::vector<std::unique_ptr<Image<unsigned char>>> outs;
    // All outputs are created before the first thread starts. The vector must not grow while
    // threads index it.
    for (int i = 0; i < 16; ++i) {
        outs.push_back(std::make_unique<Image<unsigned char>>(PixelLayout::rgb(), Rect(0, 0, 288, 240)));
        outs.back()->fill(0);
    }
    std::vector<std::thread> threads;
    // The index is captured by value because the loop variable changes while earlier threads are
    // still running. Source and crop are shared by reference and only read; each thread writes its
    // own output.
    for (int i = 0; i < 16; ++i)
        threads.emplace_back([&, i] { enlarge(50, *outs[std::size_t(i)], *src, crop); });
    // All threads must be joined before the outputs are compared, and before the locals they refer
    // to go out of scope.
    for (std::thread &t : threads)
        t.join();
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(samplesOf(*outs[std::size_t(i)]), expected) << i;
}

// Sharp edges at 45 degrees and at slopes of 1:2 and 2:1, drawn by their
// area coverage at the source's and at the output's resolution; the mesh
// enlargement must come closer to the drawing than cubic resampling.
TEST(MeshEnlarger, DiagonalEdgesCloserToTheDrawingThanCubic)
{
    // Each shape is a distance from a line, or from a point for the diamond, held below a limit.
    // The stripe follows x + y = 100, the steep band y = 2x - 96 and the shallow band y = x / 2 +
    // 38, the last cut to columns between 4 and 34.
    const auto inside = [](double x, double y) {
        const bool diamond = std::fabs(x - 20) + std::fabs(y - 20) < 12;
        const bool stripe45 = std::fabs(x + y - 100) < 5;
        const bool steep = std::fabs(y - 2 * x + 96) < 7;
        const bool shallow = std::fabs(y - 0.5 * x - 38) < 4 && x > 4 && x < 34;
        return diamond || stripe45 || steep || shallow;
    };
    const int n = 64, scale = 4, m = n * scale;
    // Tones run from 40 to 220, which leaves room at both ends for a resampler that overshoots at
    // an edge. A half covered pixel is 130.
    const auto tone = [](double f) { return 40.0 + 180.0 * f; };
    Image<unsigned char> src(greyLayout(), Rect(0, 0, n, n));
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x)
            *src.pixel(x, y) = (unsigned char)std::lround(tone(coverage(x, y, 1.0, inside)));

    const Rect crop(0, 0, n, n), output(0, 0, m, m);
    Image<unsigned char> mesh(greyLayout(), output), cubic(greyLayout(), output);
    enlarge(50, mesh, src, crop);
    // Same source, crop and output as the mesh run, so both results can be compared with the
    // drawing pixel by pixel.
    cubic.resample(src, crop, output, 2);

    // Output pixel centres map to source positions centre to centre.
    std::vector<double> truth(std::size_t(m) * m);
    for (int y = 0; y < m; ++y)
        for (int x = 0; x < m; ++x) {
            // With 64 source and 256 output pixels, x = 0 maps to -127.5 / 4 + 31.5 = -0.375 and x
            // = 3 to 0.375, so the first four output pixels are centred on source pixel 0. A
            // different convention would shift the drawing and charge both methods for the offset.
            const double sx = (x - (m - 1) * 0.5) / scale + (n - 1) * 0.5;
            const double sy = (y - (m - 1) * 0.5) / scale + (n - 1) * 0.5;
            // An output pixel is a quarter of a source pixel wide, so its coverage is sampled over
            // that smaller square. The tone is kept unrounded.
            truth[std::size_t(y * m + x)] = tone(coverage(sx, sy, 1.0 / scale, inside));
        }
    // Over the whole output away from its border, and over the pixels within
    // two source pixels of an edge, where the two methods differ.
    double meshError = 0, cubicError = 0, meshEdgeError = 0, cubicEdgeError = 0;
    int count = 0, edgeCount = 0;
    // Two source pixels are 8 output pixels. The same distance is left out at the border, which
    // also keeps the window searched below inside the truth table.
    const int reach = 2 * scale;
    for (int y = reach; y < m - reach; ++y)
        for (int x = reach; x < m - reach; ++x) {
            const double t = truth[std::size_t(y * m + x)];
            const double meshDiff = std::fabs(*mesh.pixel(x, y) - t);
            const double cubicDiff = std::fabs(*cubic.pixel(x, y) - t);
            meshError += meshDiff;
            cubicError += cubicDiff;
            ++count;
            bool nearEdge = false;
            // Any different tone in the 17 x 17 window marks the pixel as near an edge. The exact
            // comparison of doubles works because equal coverages go through the same arithmetic
            // and give identical tones. Both loops stop at the first difference.
            for (int j = -reach; j <= reach && !nearEdge; ++j)
                for (int i = -reach; i <= reach && !nearEdge; ++i)
                    nearEdge = truth[std::size_t((y + j) * m + x + i)] != t;
            if (nearEdge) {
                meshEdgeError += meshDiff;
                cubicEdgeError += cubicDiff;
                ++edgeCount;
            }
        }
    meshError /= count;
    cubicError /= count;
    meshEdgeError /= edgeCount;
    cubicEdgeError /= edgeCount;
    // The averages go into the test report, so a slow loss of quality can be followed even while
    // the limits below still hold.
    RecordProperty("meshMeanAbsoluteError", std::to_string(meshError));
    RecordProperty("cubicMeanAbsoluteError", std::to_string(cubicError));
    RecordProperty("meshMeanAbsoluteErrorNearEdges", std::to_string(meshEdgeError));
    RecordProperty("cubicMeanAbsoluteErrorNearEdges", std::to_string(cubicEdgeError));
    EXPECT_LT(meshError, cubicError);
    // Near edges the mesh must win by at least a tenth: with cubic at 10.2 the limit is 9.18.
    EXPECT_LT(meshEdgeError, 0.9 * cubicEdgeError); // about 8.6 against 10.2

}

TEST(MeshEnlarger, ReportsProgressAndRefusesBadArguments)
{
    // Keeps the reported fractions in order, so the first and last can be checked as well as the
    // range.
    struct Recorder : ProgressUpdateSink
    {
        std::vector<double> values;
        void update(double f) override { values.push_back(f); }
    } progress;
    std::unique_ptr<Image<unsigned char>> src = randomImage<unsigned char>(PixelLayout::rgb(), Rect(0, 0, 40, 40), 8);
    Image<unsigned char> out(PixelLayout::rgb(), Rect(0, 0, 120, 120));
    enlarge(50, out, *src, Rect(0, 0, 40, 40), Point(0, 0), &progress);
    ASSERT_FALSE(progress.values.empty());
    // The first report is exactly 0 and the last lies from 0.9 up to, but not including, 1, so the
    // enlarger itself does not announce completion.
    EXPECT_EQ(progress.values.front(), 0.0);
    EXPECT_GE(progress.values.back(), 0.9);
    for (double v : progress.values) {
        EXPECT_GE(v, 0.0);
        EXPECT_LT(v, 1.0);
    }

    const std::unique_ptr<SingleChannelImage<unsigned char>> lum = luminanceOf(*src);
    // Covers only a quarter of the 40 x 40 source, so the mesh would lack luminance for most of
    // its vertices.
    SingleChannelImage<unsigned char> small(Rect(0, 0, 20, 20));
    Image<unsigned char> grey(greyLayout(), Rect(0, 0, 120, 120));
    const Rect all(0, 0, 120, 120);
    // A one-channel output cannot take the three channels of the source.
    EXPECT_THROW(runMeshEnlarger(50, grey, *src, *lum, *lum, Rect(0, 0, 40, 40), all, Point(0, 0), nullptr, never),
                 std::invalid_argument);
    EXPECT_THROW(runMeshEnlarger(50, out, *src, small, *lum, Rect(0, 0, 40, 40), all, Point(0, 0), nullptr, never),
                 std::invalid_argument);
    // The entry refuses an empty crop, although meshEnlargerSettings alone counts a zero size as
    // 1.
    EXPECT_THROW(runMeshEnlarger(50, out, *src, *lum, *lum, Rect(0, 0, 40, 0), all, Point(0, 0), nullptr, never),
                 std::invalid_argument);
    // With a count of 0 the very first question already answers yes, so the run has to ask at
    // least once and let the exception through.
    AbortAfter abort(0);
    EXPECT_THROW(runMeshEnlarger(50, out, *src, *lum, *lum, Rect(0, 0, 40, 40), all, Point(0, 0), nullptr, abort),
                 RenderAbortException);
}
