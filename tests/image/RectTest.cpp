// Rectangle arithmetic, splitting into rows and tiles, and positiveModulo.
#include "image/Rect.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

// Checks rectangle arithmetic and the ways a rectangle is cut into rows, tiles, squares and cells.
// Rectangles are half-open: right and bottom lie just outside. The split helpers pass in a vector
// that already holds an entry, so a split that appends instead of replacing shows up as a wrong
// count or a stray tile. Fixed examples pin the exact order and sizes, and the coverage check then
// judges random rectangles and thin shapes for which no tile list is written out.
std::vector<Rect> tilesOf(const Rect &r, unsigned n)
{
    std::vector<Rect> out{Rect(1, 2, 3, 4)}; // must be cleared
    r.splitIntoTiles(n, out);
    return out;
}

std::vector<Rect> rowsOf(const Rect &r, unsigned n)
{
    std::vector<Rect> out{Rect(1, 2, 3, 4)};
    r.splitIntoRows(n, out);
    return out;
}

// Every pixel of r covered exactly once by the non-empty tiles, and nothing
// outside r covered.
::testing::AssertionResult partitions(const Rect &r, const std::vector<Rect> &tiles)
{
    // An empty rectangle is settled first, because an inverted one has a negative side that would
    // turn into a huge size for the counter array.
    if (r.isEmpty()) {
        for (const Rect &t : tiles)
            if (!t.isEmpty())
                return ::testing::AssertionFailure() << "non-empty tile of an empty rectangle";
        return ::testing::AssertionSuccess();
    }
    const int w = r.width();
    const int h = r.height();
    // One counter per pixel, indexed from r's own corner so that negative coordinates work.
    std::vector<int> cover(std::size_t(w) * std::size_t(h), 0);
    for (const Rect &t : tiles) {
        // Empty tiles are legal wherever they lie, so their coordinates are not checked.
        if (t.isEmpty())
            continue;
        // This must come before the counting, as it keeps the index below within the array.
        if (!t.isInside(r))
            return ::testing::AssertionFailure()
                   << "tile (" << t.left << ", " << t.top << ", " << t.right << ", " << t.bottom
                   << ") outside the rectangle";
        for (int y = t.top; y < t.bottom; ++y)
            for (int x = t.left; x < t.right; ++x)
                ++cover[std::size_t(y - r.top) * std::size_t(w) + std::size_t(x - r.left)];
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int c = cover[std::size_t(y) * std::size_t(w) + std::size_t(x)];
            // 0 means a gap between tiles, 2 or more an overlap.
            if (c != 1)
                return ::testing::AssertionFailure() << "pixel (" << r.left + x << ", " << r.top + y
                                                     << ") covered " << c << " times";
        }
    return ::testing::AssertionSuccess();
}

} // namespace

TEST(RectTest, DefaultAndConstructors)
{
    EXPECT_EQ(Rect(), Rect(0, 0, 0, 0));
    EXPECT_EQ(Rect(Point(1, 2), Point(3, 4)), Rect(1, 2, 3, 4));
    EXPECT_TRUE(Rect().isEmpty());
    EXPECT_TRUE(Rect(5, 0, 4, 10).isEmpty()); // right < left keeps its coordinates
    EXPECT_EQ(Rect(5, 0, 4, 10).left, 5);
    EXPECT_TRUE(Rect(0, 3, 10, 3).isEmpty());
    EXPECT_FALSE(Rect(0, 0, 1, 1).isEmpty());
    // 10^10 does not fit in 32 bits, so the product has to be formed in 64.
    EXPECT_EQ(Rect(0, 0, 100000, 100000).area(), std::int64_t(10000000000));
    // A negative width counts as no area, not as -50.
    EXPECT_EQ(Rect(0, 0, -5, 10).area(), 0);
}

TEST(RectTest, IntersectionGivesCanonicalEmpty)
{
    struct Case {
        Rect a, b, expected;
    };
    // Any empty overlap is expected as (0, 0, 0, 0). For the inverted rectangle the larger left is
    // 8 and the smaller right is 3, so nothing remains.
    const Case cases[] = {
        {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), Rect()},  // touching: not (10, 0, 10, 10)
        {Rect(0, 0, 10, 10), Rect(0, 10, 10, 20), Rect()},
        {Rect(0, 0, 10, 10), Rect(5, 5, 20, 20), Rect(5, 5, 10, 10)},
        {Rect(-5, -5, 5, 5), Rect(-10, 0, 0, 10), Rect(-5, 0, 0, 5)},
        {Rect(0, 0, 10, 10), Rect(2, 3, 4, 5), Rect(2, 3, 4, 5)},
        {Rect(0, 0, 10, 10), Rect(20, 20, 30, 30), Rect()},
        {Rect(0, 0, 10, 10), Rect(8, 2, 3, 9), Rect()}, // an inverted rectangle
    };
    for (const Case &c : cases) {
        EXPECT_EQ(c.a.intersected(c.b), c.expected);
        EXPECT_EQ(c.b.intersected(c.a), c.expected);
        Rect inPlace = c.a;
        inPlace.intersect(c.b);
        EXPECT_EQ(inPlace, c.expected);
    }
}

TEST(RectTest, ArithmeticExamples)
{
    // Halves round up, toward positive infinity: 0.5 becomes 1 and 1.5 becomes 2, while -1.5 on
    // the next line becomes -1, not -2.
    EXPECT_EQ(Rect(1, 1, 3, 3).scaled(0.5), Rect(1, 1, 2, 2));
    EXPECT_EQ(Rect(-3, -3, 3, 3).scaled(0.5), Rect(-1, -1, 2, 2));
    EXPECT_EQ(Rect(10, 20, 30, 40).scaled(2.0), Rect(20, 40, 60, 80));

    Rect d(0, 0, 101, 51);
    // 101 / 2 = 50.5 gives 51, and 51 / 2 = 25.5 gives 26.
    d.divideRoundingUp(2);
    EXPECT_EQ(d, Rect(0, 0, 51, 26));

    // The largest valid coordinate is bottom - 1, so 500 clamps to 99 and not to 100.
    EXPECT_EQ(Rect(0, 0, 100, 100).clampPoint(Point(-5, 500)), Point(0, 99));
    EXPECT_EQ(Rect(10, 10, 20, 20).clampPoint(Point(15, 5)), Point(15, 10));
    EXPECT_EQ(Rect(10, 10, 20, 20).clampPoint(Point(25, 12)), Point(19, 12));

    Rect e(10, 10, 20, 20);
    e.expand(2);
    EXPECT_EQ(e, Rect(8, 8, 22, 22));
    // A negative margin shrinks: 8 + 3 = 11 and 22 - 3 = 19.
    e.expand(-3);
    EXPECT_EQ(e, Rect(11, 11, 19, 19));
    // The first margin applies to left and right, the second to top and bottom.
    EXPECT_EQ(Rect(10, 10, 20, 20).expanded(1, 2), Rect(9, 8, 21, 22));
    EXPECT_EQ(Rect(10, 10, 20, 20).expanded(4), Rect(6, 6, 24, 24));

    Rect t(0, 0, 5, 5);
    t.translate(Point(3, -2));
    EXPECT_EQ(t, Rect(3, -2, 8, 3));

    Rect s(1, 2, 3, 4);
    s.setBottomRight(Point(7, 8));
    EXPECT_EQ(s, Rect(1, 2, 7, 8));
}

TEST(RectTest, IsInsideAcceptsEmptyRequests)
{
    const Rect outer(0, 0, 10, 10);
    EXPECT_TRUE(Rect(0, 0, 10, 10).isInside(outer));
    EXPECT_TRUE(Rect(2, 2, 5, 5).isInside(outer));
    EXPECT_FALSE(Rect(2, 2, 11, 5).isInside(outer));
    EXPECT_FALSE(Rect(-1, 2, 5, 5).isInside(outer));
    EXPECT_TRUE(Rect(50, 50, 50, 60).isInside(outer)); // empty: inside anything
    // Inverted on both axes, which counts as empty as well.
    EXPECT_TRUE(Rect(50, 50, 40, 40).isInside(outer));
}

TEST(RectTest, PositiveModulo)
{
    // The built-in % truncates toward zero and gives -2 here; adding the modulus once makes it 3.
    EXPECT_EQ(positiveModulo(-7, 5), 3);
    EXPECT_EQ(positiveModulo(7, 5), 2);
    // A zero remainder must stay 0 and not become 5.
    EXPECT_EQ(positiveModulo(-5, 5), 0);
    EXPECT_EQ(positiveModulo(0, 1), 0);
    EXPECT_EQ(positiveModulo(-1, 2147483646), 2147483645);
}

TEST(RectTest, SplitIntoRowsExamples)
{
    // Each strip gets 10 / 3 = 3 rows, and the last also takes the one left over.
    EXPECT_EQ(rowsOf(Rect(0, 0, 7, 10), 3),
              (std::vector<Rect>{Rect(0, 0, 7, 3), Rect(0, 3, 7, 6), Rect(0, 6, 7, 10)}));

    // With more strips than rows, 10 / 12 = 0 rows go to each of the first eleven and the last
    // takes all ten.
    const std::vector<Rect> twelve = rowsOf(Rect(2, 5, 9, 15), 12);
    ASSERT_EQ(twelve.size(), 12u);
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(twelve[std::size_t(i)].isEmpty()) << i;
    EXPECT_EQ(twelve[11], Rect(2, 5, 9, 15));

    EXPECT_EQ(rowsOf(Rect(0, 0, 4, 4), 1), (std::vector<Rect>{Rect(0, 0, 4, 4)}));
}

TEST(RectTest, SplitIntoTilesExamples)
{
    // Two columns by two rows make four tiles of 50 x 40, and the fifth is the strip of 100 x 20
    // left at the bottom. Each covers 2000 pixels.
    EXPECT_EQ(tilesOf(Rect(0, 0, 100, 100), 5),
              (std::vector<Rect>{Rect(0, 0, 50, 40), Rect(50, 0, 100, 40), Rect(0, 40, 50, 80),
                                 Rect(50, 40, 100, 80), Rect(0, 80, 100, 100)}));
    // Three tiles of a square become full-width strips, the last one a row higher.
    EXPECT_EQ(tilesOf(Rect(0, 0, 10, 10), 3),
              (std::vector<Rect>{Rect(0, 0, 10, 3), Rect(0, 3, 10, 6), Rect(0, 6, 10, 10)}));
    EXPECT_EQ(tilesOf(Rect(0, 0, 100, 100), 4),
              (std::vector<Rect>{Rect(0, 0, 50, 50), Rect(50, 0, 100, 50), Rect(0, 50, 50, 100),
                                 Rect(50, 50, 100, 100)}));
    // In this wide rectangle the odd tile is a full-height column at the right: six tiles are 857
    // x 1000, and the seventh is 3000 - 2571 = 429 wide and 2000 high.
    EXPECT_EQ(tilesOf(Rect(0, 0, 3000, 2000), 7),
              (std::vector<Rect>{Rect(0, 0, 857, 1000), Rect(857, 0, 1714, 1000),
                                 Rect(1714, 0, 2571, 1000), Rect(0, 1000, 857, 2000),
                                 Rect(857, 1000, 1714, 2000), Rect(1714, 1000, 2571, 2000),
                                 Rect(2571, 0, 3000, 2000)}));
    EXPECT_EQ(tilesOf(Rect(5, 6, 7, 8), 1), (std::vector<Rect>{Rect(5, 6, 7, 8)}));
    // Offsets carry through.
    EXPECT_EQ(tilesOf(Rect(100, 200, 200, 300), 4),
              (std::vector<Rect>{Rect(100, 200, 150, 250), Rect(150, 200, 200, 250),
                                 Rect(100, 250, 150, 300), Rect(150, 250, 200, 300)}));
}

TEST(RectTest, SplitIntoTilesDegenerateStillPartitions)
{
    // Too narrow for n tiles: full-width strips of at least one row, then
    // empty tiles, n in all.
    const Rect r(0, 0, 15, 1);
    // A single row can fill just one full-width strip, which leaves 35 empty tiles.
    const std::vector<Rect> tiles = tilesOf(r, 36);
    ASSERT_EQ(tiles.size(), 36u);
    EXPECT_TRUE(partitions(r, tiles));
    int nonEmpty = 0;
    for (const Rect &t : tiles)
        if (!t.isEmpty()) {
            ++nonEmpty;
            EXPECT_EQ(t.left, r.left);
            EXPECT_EQ(t.right, r.right);
        }
    EXPECT_EQ(nonEmpty, 1);

    const Rect tall(3, 4, 5, 9); // 2 x 5 into 16
    // Ten pixels cannot fill 16 tiles, so at least six must come out empty.
    const std::vector<Rect> t16 = tilesOf(tall, 16);
    ASSERT_EQ(t16.size(), 16u);
    EXPECT_TRUE(partitions(tall, t16));
}

// The tiles of any rectangle partition it, n tiles exactly.
TEST(RectTest, SplitIntoTilesPartitionsAnyRectangle)
{
    // The fixed seed repeats the same rectangles on each run, so a failure can be reproduced.
    std::mt19937 rng(20261212);
    // Mixing the three ranges pairs tiny sides with long ones, which purely uniform sizes would
    // seldom do.
    auto sideOf = [&](int kind) {
        switch (kind) {
        case 0:
            return int(rng() % 4); // tiny, zero included
        case 1:
            return 1 + int(rng() % 20);
        default:
            return 1 + int(rng() % 400);
        }
    };
    for (int iteration = 0; iteration < 3000; ++iteration) {
        const int w = sideOf(int(rng() % 3));
        const int h = sideOf(int(rng() % 3));
        // The remainder is converted to int before 1000 is subtracted, since an unsigned
        // difference could wrap. The corner falls in -1000 .. 1000.
        const int left = int(rng() % 2001) - 1000;
        const int top = int(rng() % 2001) - 1000;
        const unsigned n = 1 + unsigned(rng() % 64);
        const Rect r(left, top, left + w, top + h);
        const std::vector<Rect> tiles = tilesOf(r, n);
        // The count needs its own check, because partitions() skips empty tiles and cannot notice
        // one missing.
        ASSERT_EQ(tiles.size(), n) << w << "x" << h << " into " << n;
        ASSERT_TRUE(partitions(r, tiles)) << w << "x" << h << " at (" << left << ", " << top
                                          << ") into " << n;
    }
    // Every n against a few fixed shapes, the awkward thin ones included.
    const Rect shapes[] = {Rect(0, 0, 1, 1),     Rect(0, 0, 1, 100),  Rect(0, 0, 100, 1),
                           Rect(0, 0, 7, 3),     Rect(0, 0, 63, 64),  Rect(0, 0, 1000, 2),
                           Rect(0, 0, 2, 1000),  Rect(-7, -9, 30, 11), Rect(0, 0, 640, 480)};
    for (const Rect &r : shapes)
        for (unsigned n = 1; n <= 64; ++n) {
            const std::vector<Rect> tiles = tilesOf(r, n);
            ASSERT_EQ(tiles.size(), n);
            ASSERT_TRUE(partitions(r, tiles)) << r.width() << "x" << r.height() << " into " << n;
        }
}

TEST(RectTest, SplitIntoSquares)
{
    // Squares start at the top left and run row by row. Those at the right and bottom edges are
    // cut to fit, here to a width or height of 1.
    EXPECT_EQ(Rect::splitIntoSquares(Rect(0, 0, 5, 3), 2),
              (std::vector<Rect>{Rect(0, 0, 2, 2), Rect(2, 0, 4, 2), Rect(4, 0, 5, 2),
                                 Rect(0, 2, 2, 3), Rect(2, 2, 4, 3), Rect(4, 2, 5, 3)}));
    EXPECT_TRUE(Rect::splitIntoSquares(Rect(0, 0, 0, 3), 2).empty());
}

TEST(RectTest, SplitIntoCellsFromTheBottomRowUp)
{
    // The host's strip order: the bottom row first, rows left to right.
    EXPECT_EQ(Rect::splitIntoCells(Rect(0, 0, 1200, 700), 500),
              (std::vector<Rect>{Rect(0, 200, 500, 700), Rect(500, 200, 1000, 700), Rect(1000, 200, 1200, 700),
                                 Rect(0, 0, 500, 200), Rect(500, 0, 1000, 200), Rect(1000, 0, 1200, 200)}));
    // A cell larger than the rectangle's height is cut to it, which leaves one cell of 5 x 3.
    EXPECT_EQ(Rect::splitIntoCells(Rect(-3, 10, 2, 13), 5), (std::vector<Rect>{Rect(-3, 10, 2, 13)}));
    EXPECT_TRUE(Rect::splitIntoCells(Rect(0, 0, 5, 0), 2).empty());
    // A cell size of 0 yields no cells, just as an empty rectangle does.
    EXPECT_TRUE(Rect::splitIntoCells(Rect(0, 0, 5, 5), 0).empty());
}
