// The six-filter resampler, checked against the worked examples and against a
// slow double-precision reference built straight from the kernel formulas.
#include "image/Allocation.h"
#include "image/Image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

const PixelLayout RGB(0, 3, false);
const PixelLayout RGBA(0, 3, true);
const PixelLayout GREY(4, 1, false);

template <typename T>
constexpr int maxSample()
{
    return sizeof(T) == 1 ? 255 : 32768;
}

// Smooth ramps, hard edges and noise, so that every tap matters.
template <typename T>
void fillPattern(Image<T> &img, unsigned seed)
{
    std::mt19937 rng(seed);
    const int max = maxSample<T>();
    const Rect b = img.bounds();
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            for (int c = 0; c < img.layout.totalChannels; ++c) {
                double v;
                switch ((c + seed) % 3) {
                case 0:
                    v = 0.5 + 0.5 * std::sin(0.7 * x + 0.3 * y + c);
                    break;
                case 1:
                    v = ((x / 3 + y / 2) % 2) ? 1.0 : 0.0;
                    break;
                default:
                    v = double(rng() % 1000) / 999.0;
                }
                img.pixel(x, y)[c] = T(std::lround(v * max));
            }
}

template <typename T>
struct Patterned : Image<T> {
    Patterned(const PixelLayout &layout, const Rect &bounds, unsigned seed)
        : Image<T>(layout, bounds)
    {
        fillPattern<T>(*this, seed);
    }
};

template <typename T>
bool sameSamples(const Image<T> &a, const Image<T> &b)
{
    if (a.bounds() != b.bounds() || a.layout.totalChannels != b.layout.totalChannels)
        return false;
    const int n = a.width() * a.layout.totalChannels;
    for (int y = a.bounds().top; y < a.bounds().bottom; ++y)
        if (!std::equal(a.row(y), a.row(y) + n, b.row(y)))
            return false;
    return true;
}

// ---- The reference: the kernel formulas, mapping and mirror in double precision. ----

double kernel(int filter, double h, double g)
{
    const double pi = 3.14159265358979323846;
    switch (filter) {
    case 1:
        return h < g ? (1.0 - h / g) / g : 0.0;
    case 2:
        if (h <= 1)
            return 1.5 * h * h * h - 2.5 * h * h + 1;
        if (h <= 2)
            return -0.5 * h * h * h + 2.5 * h * h - 4 * h + 2;
        return 0;
    default: {
        const double x = std::min(h, g) / g;
        if (x == 0)
            return 1.0 / g;
        return 2 * std::sin(pi * x) * std::sin(pi * x / 2) / (pi * pi * x * x) / g;
    }
    }
}

double referenceWidening(const Rect &s, const Rect &d)
{
    const double rx = double(std::max(s.width() - 1, 1)) / std::max(d.width() - 1, 1);
    const double ry = double(std::max(s.height() - 1, 1)) / std::max(d.height() - 1, 1);
    const double m = 0.9 * std::max(rx, ry);
    return m < 1 ? 1 : std::min(m, 2.0);
}

struct Tap {
    int index; // counted from the source image's first pixel on the axis
    double weight;
};

// The taps of one destination coordinate on one axis. quantise reads the
// kernel at the distances the 10000-entry table holds.
std::vector<Tap> axisTaps(int coordinate, int s0, int S, int d0, int D, int imageStart,
                          int imageSize, int filter, double g, bool quantise)
{
    const int K = filter <= 2 ? 4 : 8;
    const double span = K == 4 ? 2.0 : 4.0;
    const double cs = (S - 1) * 0.5 + s0;
    const double cd = (D - 1) * 0.5 + d0;
    const double xs = (coordinate - cd) * (double(S) / D) + cs;
    const int c = int(xs); // toward zero
    std::vector<Tap> taps;
    double sum = 0;
    for (int k = 0; k < K; ++k) {
        const int t = c - K / 2 + 1 + k;
        double h = std::fabs(xs - t);
        if (quantise)
            h = std::min(std::floor(h / span * 9999.0), 9999.0) * span / 9999.0;
        const double w = kernel(filter, h, g);
        int i = t - imageStart;
        if (i < 0)
            i = -i;
        else if (i > imageSize - 1)
            i = 2 * (imageSize - 1) - i;
        i = std::min(std::max(i, 0), imageSize - 1);
        taps.push_back({i, w});
        sum += w;
    }
    for (Tap &t : taps)
        t.weight /= sum;
    return taps;
}

// What the resampler should write into a destination image of bounds db.
template <typename T>
std::vector<double> reference(const Image<T> &src, const Rect &sourceRect,
                              const Rect &destinationRect, const Rect &db, int filter,
                              bool quantise = false)
{
    const double g = (filter == 1 || filter == 3) ? referenceWidening(sourceRect, destinationRect)
                                                  : 1.0;
    const Rect sb = src.bounds();
    const int spp = src.layout.totalChannels;
    std::vector<double> out;
    for (int y = db.top; y < db.bottom; ++y) {
        const std::vector<Tap> ty =
            axisTaps(y, sourceRect.top, sourceRect.height(), destinationRect.top,
                     destinationRect.height(), sb.top, sb.height(), filter, g, quantise);
        for (int x = db.left; x < db.right; ++x) {
            const std::vector<Tap> tx =
                axisTaps(x, sourceRect.left, sourceRect.width(), destinationRect.left,
                         destinationRect.width(), sb.left, sb.width(), filter, g, quantise);
            for (int c = 0; c < spp; ++c) {
                double v = 0;
                for (const Tap &a : ty)
                    for (const Tap &b : tx)
                        v += a.weight * b.weight *
                             src.pixel(sb.left + b.index, sb.top + a.index)[c];
                out.push_back(std::min(std::max(std::floor(v + 0.5), 0.0), double(maxSample<T>())));
            }
        }
    }
    return out;
}

template <typename T>
::testing::AssertionResult matchesReference(const Image<T> &dst, const std::vector<double> &ref,
                                            double tolerance)
{
    const Rect b = dst.bounds();
    const int spp = dst.layout.totalChannels;
    std::size_t i = 0;
    double worst = 0;
    for (int y = b.top; y < b.bottom; ++y)
        for (int x = b.left; x < b.right; ++x)
            for (int c = 0; c < spp; ++c, ++i) {
                const double d = std::fabs(double(dst.pixel(x, y)[c]) - ref[i]);
                if (d > tolerance)
                    return ::testing::AssertionFailure()
                           << "(" << x << ", " << y << ")[" << c << "] is " << int(dst.pixel(x, y)[c])
                           << ", reference " << ref[i];
                worst = std::max(worst, d);
            }
    return ::testing::AssertionSuccess() << "worst difference " << worst;
}

struct Mapping {
    const char *name;
    Rect sourceBounds;
    Rect sourceRect;
    Rect destinationRect;
    Rect destinationBounds; // may be a part of destinationRect (a tile)
};

const Mapping Mappings[] = {
    {"enlarge", Rect(0, 0, 7, 5), Rect(0, 0, 7, 5), Rect(0, 0, 19, 13), Rect(0, 0, 19, 13)},
    {"enlarge 2x", Rect(0, 0, 6, 6), Rect(0, 0, 6, 6), Rect(0, 0, 12, 12), Rect(0, 0, 12, 12)},
    {"reduce", Rect(0, 0, 40, 30), Rect(0, 0, 40, 30), Rect(0, 0, 13, 11), Rect(0, 0, 13, 11)},
    {"mild reduce", Rect(0, 0, 30, 20), Rect(0, 0, 30, 20), Rect(0, 0, 26, 17), Rect(0, 0, 26, 17)},
    {"strong reduce", Rect(0, 0, 64, 48), Rect(0, 0, 64, 48), Rect(0, 0, 7, 5), Rect(0, 0, 7, 5)},
    {"anisotropic", Rect(0, 0, 9, 40), Rect(0, 0, 9, 40), Rect(0, 0, 25, 12), Rect(0, 0, 25, 12)},
    {"sub-rectangle", Rect(-5, -3, 35, 27), Rect(2, 4, 22, 20), Rect(10, 10, 47, 30),
     Rect(10, 10, 47, 30)},
    {"sub-rectangle reduced", Rect(-5, -3, 35, 27), Rect(1, 0, 30, 25), Rect(100, 200, 111, 209),
     Rect(100, 200, 111, 209)},
    {"tile of the destination", Rect(-5, -3, 35, 27), Rect(2, 4, 22, 20), Rect(10, 10, 47, 30),
     Rect(20, 15, 40, 25)},
    {"mirrored rows", Rect(0, 0, 12, 10), Rect(0, 0, 12, 10), Rect(0, 17, 21, 0),
     Rect(0, 0, 21, 17)},
    {"mirrored columns", Rect(0, 0, 12, 10), Rect(0, 0, 12, 10), Rect(21, 0, 0, 17),
     Rect(0, 0, 21, 17)},
};

} // namespace

// Filters 1 to 4 against the reference, 8-bit, within one level: three
// samples a pixel, and four, which take the vector path of a tap's samples.
TEST(ResamplerTest, SeparableFiltersMatchTheReference8Bit)
{
    for (const PixelLayout &layout : {RGB, RGBA})
        for (const Mapping &m : Mappings)
            for (int filter = 1; filter <= 4; ++filter) {
                const Patterned<unsigned char> src(layout, m.sourceBounds, 3);
                Image<unsigned char> dst(layout, m.destinationBounds);
                dst.resample(src, m.sourceRect, m.destinationRect, filter);
                EXPECT_TRUE(matchesReference(
                    dst, reference(src, m.sourceRect, m.destinationRect, m.destinationBounds, filter), 1.0))
                    << m.name << ", filter " << filter << ", " << layout.totalChannels << " samples";
            }
}

// 16-bit, against the reference that reads the kernel at the table's
// distances. The single-precision mapping can put a tap on the other side of
// a table step, which moves a 16-bit result by a few levels: the tolerance is
// 8 of 32768, a sixteenth of an 8-bit level.
TEST(ResamplerTest, SeparableFiltersMatchTheReference16Bit)
{
    for (const Mapping &m : Mappings)
        for (int filter = 1; filter <= 4; ++filter) {
            const Patterned<unsigned short> src(RGBA, m.sourceBounds, 5);
            Image<unsigned short> dst(RGBA, m.destinationBounds);
            dst.resample(src, m.sourceRect, m.destinationRect, filter);
            EXPECT_TRUE(matchesReference(dst,
                                         reference(src, m.sourceRect, m.destinationRect,
                                                   m.destinationBounds, filter, true),
                                         8.0))
                << m.name << ", filter " << filter;
        }
}

template <typename T>
void tentExample(int high, int expected)
{
    // Every row 0, high, 0, high: pixel (0, 0) maps to -0.25, where taps -1
    // (mirrored to pixel 1) and 0 weigh 0.25 and 0.75 and taps 1 and 2 nothing.
    Image<T> src(GREY, Rect(0, 0, 4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            *src.pixel(x, y) = T((x % 2) ? high : 0);
    Image<T> dst(GREY, Rect(0, 0, 8, 8));
    dst.resample(src, src.bounds(), Rect(0, 0, 8, 8), 1);
    EXPECT_EQ(*dst.pixel(0, 0), expected);
    EXPECT_EQ(*dst.pixel(0, 7), expected);
    EXPECT_TRUE(matchesReference(
        dst, reference(src, src.bounds(), dst.bounds(), dst.bounds(), 1, sizeof(T) == 2), 0.0));
}

TEST(ResamplerTest, TentEnlargementExample)
{
    tentExample<unsigned char>(200, 50);
    // The table holds the kernel at distances rounded down to its steps, which
    // lifts the 16-bit result two levels above the exact 8192.
    tentExample<unsigned short>(32768, 8194);
}

TEST(ResamplerTest, TapWindowFollowsTruncationTowardZero)
{
    // Position -0.25 takes taps -1, 0, 1, 2 (not -2, -1, 0, 1). With the
    // cubic and the row 0, 240, 0, 0 they weigh w(0.75) = 0.2265625,
    // w(0.25) = 0.8671875, w(1.25) = -0.0703125 and w(2.25) = 0, so pixel 0
    // is 240 * 0.15625 / 1.0234375 = 36.6; the window -2 .. 1 would give 37.5.
    Image<unsigned char> src(GREY, Rect(0, 0, 4, 1));
    const unsigned char row[] = {0, 240, 0, 0};
    std::copy(row, row + 4, src.pixel(0, 0));
    Image<unsigned char> dst(GREY, Rect(0, 0, 8, 1));
    dst.resample(src, src.bounds(), dst.bounds(), 2);
    EXPECT_EQ(*dst.pixel(0, 0), 37);
    EXPECT_TRUE(matchesReference(dst, reference(src, src.bounds(), dst.bounds(), dst.bounds(), 2),
                                 1.0));
}

TEST(ResamplerTest, CubicOvershootIsClamped)
{
    {
        Image<unsigned char> src(GREY, Rect(0, 0, 8, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x)
                *src.pixel(x, y) = x < 4 ? 0 : 255;
        Image<unsigned char> dst(GREY, Rect(0, 0, 29, 5));
        dst.resample(src, src.bounds(), dst.bounds(), 2);
        EXPECT_TRUE(matchesReference(dst, reference(src, src.bounds(), dst.bounds(), dst.bounds(), 2),
                                     1.0));
    }
    {
        Image<unsigned short> src(GREY, Rect(0, 0, 8, 3));
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 8; ++x)
                *src.pixel(x, y) = x < 4 ? 0 : 32768;
        Image<unsigned short> dst(GREY, Rect(0, 0, 29, 5));
        dst.resample(src, src.bounds(), dst.bounds(), 2);
        int highest = 0;
        int clampedHigh = 0;
        for (int x = 0; x < 29; ++x) {
            highest = std::max<int>(highest, *dst.pixel(x, 2));
            clampedHigh += *dst.pixel(x, 2) == 32768;
        }
        EXPECT_EQ(highest, 32768);
        EXPECT_GT(clampedHigh, 8); // the overshoot beside the edge is clamped too
        EXPECT_TRUE(matchesReference(
            dst, reference(src, src.bounds(), dst.bounds(), dst.bounds(), 2, true), 1.0));
    }
}

TEST(ResamplerTest, WideningFactor)
{
    struct Case {
        Rect source, destination;
        float expected;
    };
    const Case cases[] = {
        {Rect(0, 0, 1000, 1000), Rect(0, 0, 500, 500), 0.9f * 999.0f / 499.0f}, // ~1.8018
        {Rect(0, 0, 1000, 1000), Rect(0, 0, 800, 800), 0.9f * 999.0f / 799.0f}, // ~1.1253
        {Rect(0, 0, 1000, 1000), Rect(0, 0, 100, 100), 2.0f},
        {Rect(0, 0, 1000, 10), Rect(0, 0, 100, 10), 2.0f}, // either axis
        {Rect(0, 0, 100, 100), Rect(0, 0, 200, 200), 1.0f},
        {Rect(0, 0, 1000, 1000), Rect(0, 0, 950, 950), 1.0f}, // 0.9 * 999 / 949 < 1
        {Rect(0, 0, 1000, 1000), Rect(0, 0, 900, 900), 0.9f * 999.0f / 899.0f}, // just above 1
        {Rect(0, 0, 10, 4), Rect(0, 10, 20, 0), 2.0f},    // negative height counts as 1
        {Rect(0, 0, 10, 10), Rect(0, 0, 1, 1), 2.0f},
    };
    for (const Case &c : cases)
        EXPECT_FLOAT_EQ(resampleWideningFactor(c.source, c.destination), c.expected);
    EXPECT_NEAR(resampleWideningFactor(Rect(0, 0, 1000, 1000), Rect(0, 0, 500, 500)), 1.8018, 1e-4);
    EXPECT_NEAR(resampleWideningFactor(Rect(0, 0, 1000, 1000), Rect(0, 0, 800, 800)), 1.1253, 1e-4);
}

TEST(ResamplerTest, WideningShapesTheReduction)
{
    // 1000 x 1000 to 500 x 500 (one row band of it): filter 1 widened to about
    // 1.8, filter 4 not widened.
    const Patterned<unsigned char> src(GREY, Rect(0, 0, 1000, 1000), 11);
    Image<unsigned char> dst(GREY, Rect(0, 240, 500, 260));
    for (int filter : {1, 3, 4}) {
        dst.resample(src, src.bounds(), Rect(0, 0, 500, 500), filter);
        EXPECT_TRUE(matchesReference(
            dst, reference(src, src.bounds(), Rect(0, 0, 500, 500), dst.bounds(), filter), 1.0))
            << filter;
    }
}

TEST(ResamplerTest, NegativeDestinationRectMirrors)
{
    const Patterned<unsigned char> src(RGB, Rect(0, 0, 13, 11), 7);
    const int w = 20, h = 16;
    // Filters 2 and 4 are never widened: the mirrored call gives the same
    // rows in reverse order, bit for bit; the same for columns.
    for (int filter : {2, 4}) {
        Image<unsigned char> normal(RGB, Rect(0, 0, w, h));
        Image<unsigned char> rowsReversed(RGB, Rect(0, 0, w, h));
        Image<unsigned char> columnsReversed(RGB, Rect(0, 0, w, h));
        normal.resample(src, src.bounds(), Rect(0, 0, w, h), filter);
        rowsReversed.resample(src, src.bounds(), Rect(0, h, w, 0), filter);
        columnsReversed.resample(src, src.bounds(), Rect(w, 0, 0, h), filter);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int c = 0; c < 3; ++c) {
                    ASSERT_EQ(rowsReversed.pixel(x, h - 1 - y)[c], normal.pixel(x, y)[c])
                        << "filter " << filter << " at " << x << "," << y;
                    ASSERT_EQ(columnsReversed.pixel(w - 1 - x, y)[c], normal.pixel(x, y)[c])
                        << "filter " << filter << " at " << x << "," << y;
                }
    }
    // Filter 1 on a source two rows high is not widened either way.
    const Patterned<unsigned char> flat(RGB, Rect(0, 0, 9, 2), 8);
    Image<unsigned char> normal(RGB, Rect(0, 0, w, 5));
    Image<unsigned char> reversed(RGB, Rect(0, 0, w, 5));
    normal.resample(flat, flat.bounds(), Rect(0, 0, w, 5), 1);
    reversed.resample(flat, flat.bounds(), Rect(0, 5, w, 0), 1);
    for (int y = 0; y < 5; ++y)
        EXPECT_TRUE(std::equal(normal.row(y), normal.row(y) + 3 * w, reversed.row(4 - y))) << y;

    // Filter 3 with a negative height widens to 2 (its height counts as 1), which the
    // reference follows.
    Image<unsigned char> widened(RGB, Rect(0, 0, w, h));
    widened.resample(src, src.bounds(), Rect(0, h, w, 0), 3);
    EXPECT_TRUE(matchesReference(
        widened, reference(src, src.bounds(), Rect(0, h, w, 0), widened.bounds(), 3), 1.0));
}

// A tile of the destination gets the samples of the whole call: RGB and
// RGBA, 8 and 16 bits. For 8-bit rows this also holds the 32-sample vector
// combination of whole rows to the plain loop that narrow tiles take; the
// other vector paths serve both and are held to the reference above.
template <typename T>
void expectTilesGetWhatTheWholeCallWrites(const PixelLayout &layout)
{
    const Patterned<T> src(layout, Rect(0, 0, 23, 17), 9);
    const Rect destinationRect(0, 0, 50, 40);
    for (int filter = 0; filter <= 5; ++filter) {
        Image<T> whole(layout, destinationRect);
        whole.resample(src, src.bounds(), destinationRect, filter);
        for (const Rect &tile : {Rect(0, 0, 7, 5), Rect(13, 11, 29, 12), Rect(40, 30, 50, 40),
                                 Rect(3, 0, 4, 40)}) {
            Image<T> part(layout, tile);
            part.resample(src, src.bounds(), destinationRect, filter);
            const Image<T> expected(whole, tile);
            EXPECT_TRUE(sameSamples(part, expected)) << "filter " << filter;
        }
    }
}

TEST(ResamplerTest, TileOfTheDestinationGetsWhatTheWholeCallWrites)
{
    expectTilesGetWhatTheWholeCallWrites<unsigned short>(RGB);
    expectTilesGetWhatTheWholeCallWrites<unsigned char>(RGB);
    expectTilesGetWhatTheWholeCallWrites<unsigned char>(PixelLayout::rgba());
    expectTilesGetWhatTheWholeCallWrites<unsigned short>(PixelLayout::rgba());
}

TEST(ResamplerTest, NearestFilters)
{
    // 2 x 1 to 4 x 1: positions -0.25, 0.25, 0.75, 1.25 give pixels 0, 0, 1, 1.
    for (int filter : {0, 5}) {
        Image<unsigned char> src(RGB, Rect(0, 0, 2, 1));
        const unsigned char v[] = {10, 11, 12, 20, 21, 22};
        std::copy(v, v + 6, src.pixel(0, 0));
        Image<unsigned char> dst(RGB, Rect(0, 0, 4, 1));
        dst.resample(src, src.bounds(), dst.bounds(), filter);
        const unsigned char expected[] = {10, 11, 12, 10, 11, 12, 20, 21, 22, 20, 21, 22};
        EXPECT_TRUE(std::equal(expected, expected + 12, dst.pixel(0, 0))) << filter;
    }
    // A 3x reduction picks every third pixel's centre: 1, 4, 7.
    Image<unsigned short> line(GREY, Rect(0, 0, 9, 1));
    for (int x = 0; x < 9; ++x)
        *line.pixel(x, 0) = (unsigned short)(100 * x);
    Image<unsigned short> third(GREY, Rect(0, 0, 3, 1));
    third.resample(line, line.bounds(), third.bounds(), 0);
    EXPECT_EQ(*third.pixel(0, 0), 100);
    EXPECT_EQ(*third.pixel(1, 0), 400);
    EXPECT_EQ(*third.pixel(2, 0), 700);
}

TEST(ResamplerTest, NearestClamping)
{
    Image<unsigned char> src(GREY, Rect(0, 0, 4, 4));
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            *src.pixel(x, y) = (unsigned char)(10 * y + x);

    // sourceRect reaching past the image: filter 0 clamps into the part of
    // sourceRect inside the image.
    Image<unsigned char> dst(GREY, Rect(0, 0, 3, 3));
    dst.resample(src, Rect(2, 2, 8, 8), Rect(0, 0, 3, 3), 0);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(*dst.pixel(x, y), 33);
    // Reaching out to the left and top: position -3 clamps to 0, 2 stays.
    Image<unsigned char> two(GREY, Rect(0, 0, 2, 2));
    two.resample(src, Rect(-5, -5, 5, 5), Rect(0, 0, 2, 2), 0);
    EXPECT_EQ(*two.pixel(0, 0), 0);
    EXPECT_EQ(*two.pixel(1, 1), 22);
    // Columns -3 and 0 of the rectangle (-4, 1, 2, 3), rows 1 and 2: filter 0
    // clamps into (0, 1, 2, 3), filter 5 into the image.
    for (int filter : {0, 5}) {
        Image<unsigned char> cut(GREY, Rect(0, 0, 2, 2));
        cut.resample(src, Rect(-4, 1, 2, 3), Rect(0, 0, 2, 2), filter);
        EXPECT_EQ(*cut.pixel(0, 0), 10);
        EXPECT_EQ(*cut.pixel(1, 0), 10);
        EXPECT_EQ(*cut.pixel(1, 1), 20);
    }

    // A sourceRect beside the image: filter 0 clamps into the image's bounds.
    Image<unsigned char> beside(GREY, Rect(0, 0, 4, 4));
    beside.resample(src, Rect(10, 10, 12, 12), Rect(0, 0, 4, 4), 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(*beside.pixel(x, y), 33);
    beside.resample(src, Rect(-12, 1, -10, 3), Rect(0, 0, 4, 4), 0);
    EXPECT_EQ(*beside.pixel(3, 0), 10);
    EXPECT_EQ(*beside.pixel(3, 3), 20);
}

TEST(ResamplerTest, NearestTableShortcutCopiesOnEqualBounds)
{
    const Patterned<unsigned char> src(RGB, Rect(2, 3, 12, 9), 4);
    Image<unsigned char> dst(RGB, src.bounds());
    dst.fill(0);
    // sourceRect half the size of destinationRect: still a plain copy.
    dst.resample(src, Rect(2, 3, 7, 6), Rect(2, 3, 12, 9), 5);
    EXPECT_TRUE(sameSamples(dst, src));
    // Filter 0 does enlarge.
    dst.resample(src, Rect(2, 3, 7, 6), Rect(2, 3, 12, 9), 0);
    EXPECT_FALSE(sameSamples(dst, src));
}

TEST(ResamplerTest, EqualSizesCopyAtTheSameCoordinates)
{
    const Patterned<unsigned char> src(RGB, Rect(0, 0, 60, 60), 6);
    for (int filter : {0, 1, 2, 3, 4, 5, 9, -1}) {
        Image<unsigned char> dst(RGB, Rect(0, 0, 50, 50));
        dst.fill(1);
        dst.resample(src, Rect(10, 10, 60, 60), Rect(0, 0, 50, 50), filter);
        EXPECT_TRUE(sameSamples(dst, Image<unsigned char>(src, Rect(0, 0, 50, 50)))) << filter;

        // Only the overlap of the two images' bounds is written.
        Image<unsigned char> offset(RGB, Rect(40, 40, 80, 80));
        offset.fill(1);
        offset.resample(src, Rect(10, 10, 60, 60), Rect(0, 0, 50, 50), filter);
        for (int y = 40; y < 80; ++y)
            for (int x = 40; x < 80; ++x) {
                const unsigned char *p = offset.pixel(x, y);
                if (x < 60 && y < 60)
                    ASSERT_TRUE(std::equal(p, p + 3, src.pixel(x, y))) << x << "," << y;
                else
                    ASSERT_EQ(p[0] + p[1] + p[2], 3) << x << "," << y;
            }
    }
    // The equal-size path converts the layout.
    Image<unsigned char> rgba(RGBA, Rect(0, 0, 60, 60));
    rgba.fill(200);
    rgba.resample(src, Rect(0, 0, 5, 5), Rect(0, 0, 5, 5), 1);
    EXPECT_EQ(rgba.pixel(7, 9)[0], src.pixel(7, 9)[0]);
    EXPECT_EQ(rgba.pixel(7, 9)[3], 200);
}

TEST(ResamplerTest, UnknownFiltersAndEmptyRectanglesLeaveTheDestination)
{
    const Patterned<unsigned char> src(RGB, Rect(0, 0, 10, 10), 2);
    struct Case {
        Rect sourceRect, destinationRect;
        int filter;
    };
    const Case cases[] = {
        {Rect(0, 0, 10, 10), Rect(0, 0, 20, 20), 6},
        {Rect(0, 0, 10, 10), Rect(0, 0, 20, 20), -1},
        {Rect(0, 0, 10, 10), Rect(0, 0, 20, 20), 1000},
        {Rect(0, 0, 0, 10), Rect(0, 0, 20, 20), 1},
        {Rect(0, 0, 10, 0), Rect(0, 0, 20, 20), 3},
        {Rect(0, 0, 10, 10), Rect(0, 0, 0, 20), 2},
        {Rect(0, 0, 10, 10), Rect(5, 5, 20, 5), 4},
        {Rect(0, 0, 10, 10), Rect(0, 0, 20, 0), 0},
        {Rect(0, 0, 0, 10), Rect(0, 0, 20, 20), 5},
        {Rect(0, 0, 0, 0), Rect(0, 0, 0, 0), 1}, // equal sizes, but nothing to map
        {Rect(3, 3, 3, 8), Rect(0, 0, 0, 5), 0},
    };
    for (const Case &c : cases) {
        Image<unsigned char> dst(RGB, Rect(0, 0, 20, 20));
        dst.fill(77);
        dst.resample(src, c.sourceRect, c.destinationRect, c.filter);
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x)
                ASSERT_EQ(dst.pixel(x, y)[0], 77) << "filter " << c.filter << " at " << x << "," << y;
    }
}

// Sources smaller than the taps' reach, and positions far outside: no read
// outside the source (the sanitizer build checks), results as the reference.
TEST(ResamplerTest, TinySourcesStayInside)
{
    for (const Rect &sb : {Rect(0, 0, 1, 1), Rect(3, 4, 5, 6), Rect(0, 0, 2, 1), Rect(0, 0, 1, 3),
                           Rect(0, 0, 4, 4)}) {
        const Patterned<unsigned char> src(RGB, sb, 12);
        for (const Rect &db : {Rect(0, 0, 9, 7), Rect(0, 0, 1, 2), Rect(-3, -3, 3, 3)})
            for (int filter = 0; filter <= 5; ++filter) {
                Image<unsigned char> dst(RGB, db);
                dst.fill(0);
                dst.resample(src, sb, Rect(0, 0, 9, 7), filter);
                if (filter >= 1 && filter <= 4) {
                    EXPECT_TRUE(matchesReference(dst, reference(src, sb, Rect(0, 0, 9, 7), db, filter),
                                                 1.0))
                        << filter;
                }
                if (sb.width() == 1 && sb.height() == 1) {
                    for (int y = db.top; y < db.bottom; ++y)
                        for (int x = db.left; x < db.right; ++x) {
                            ASSERT_TRUE(std::equal(src.pixel(sb.left, sb.top),
                                                   src.pixel(sb.left, sb.top) + 3, dst.pixel(x, y)))
                                << filter;
                        }
                }
            }
    }
    // A destination far from its rectangle maps far outside the source.
    const Patterned<unsigned char> src(RGB, Rect(0, 0, 6, 6), 13);
    for (int filter = 0; filter <= 5; ++filter) {
        Image<unsigned char> far(RGB, Rect(1000, -2000, 1010, -1990));
        far.resample(src, src.bounds(), Rect(0, 0, 3, 3), filter);
        Image<unsigned char> huge(RGB, Rect(0, 0, 4, 4));
        huge.resample(src, Rect(-1000000000, 0, 1000000000, 6), Rect(0, 0, 4, 4), filter);
    }
}

TEST(ResamplerTest, AllocationFailureThrowsAndReleases)
{
    const Patterned<unsigned char> src(RGB, Rect(0, 0, 10, 10), 2);
    Image<unsigned char> dst(RGB, Rect(0, 0, 25, 25));
    setAllocationFailureHook([](std::size_t bytes) { return bytes == 25 * 3 * 8 * sizeof(float); });
    // The eight-row ring of filter 3 cannot be allocated.
    EXPECT_THROW(dst.resample(src, src.bounds(), dst.bounds(), 3), BadAllocation);
    setAllocationFailureHook(nullptr);
    dst.resample(src, src.bounds(), dst.bounds(), 3);
}

TEST(ResamplerTest, PixelsOfDifferentSizesStayInside)
{
    // Callers pass one layout; should they not, the samples both pixels have
    // are scaled as usual and nothing beyond either pixel is touched.
    const Patterned<unsigned char> rgba(RGBA, Rect(0, 0, 9, 7), 21);
    Image<unsigned char> asRgb(RGB, Rect(0, 0, 9, 7));
    asRgb.copyFrom(rgba, rgba.bounds());
    for (int filter = 0; filter <= 5; ++filter) {
        Image<unsigned char> expected(RGBA, Rect(0, 0, 20, 15));
        expected.resample(rgba, rgba.bounds(), Rect(0, 0, 20, 15), filter);

        Image<unsigned char> narrow(RGB, Rect(0, 0, 20, 15));
        narrow.resample(rgba, rgba.bounds(), Rect(0, 0, 20, 15), filter);
        Image<unsigned char> wide(RGBA, Rect(0, 0, 20, 15));
        wide.fill(99);
        wide.resample(asRgb, asRgb.bounds(), Rect(0, 0, 20, 15), filter);
        for (int y = 0; y < 15; ++y)
            for (int x = 0; x < 20; ++x) {
                ASSERT_TRUE(std::equal(narrow.pixel(x, y), narrow.pixel(x, y) + 3,
                                       expected.pixel(x, y)))
                    << filter;
                ASSERT_TRUE(std::equal(wide.pixel(x, y), wide.pixel(x, y) + 3, expected.pixel(x, y)))
                    << filter;
                ASSERT_EQ(wide.pixel(x, y)[3], 99) << filter;
            }
    }
}
