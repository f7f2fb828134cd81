// Rectangle arithmetic and splitting into rows and tiles.
#include "image/Rect.h"

#include <algorithm>
#include <cmath>
#include <limits>

// Shifts, clips and scales half-open rectangles and cuts them into pieces of work. Growing and
// shifting never check the order of the edges, so an inverted rectangle passes through and counts
// as empty. The splitters with a fixed side return a new list, while those with a requested count
// clear and fill the caller's vector. splitIntoTiles lays a near-square grid, falls back on
// splitIntoRows when a cell would have no pixels, and otherwise calls itself on the strip the grid
// leaves.
void Rect::expand(int d)
{
    left -= d;
    top -= d;
    right += d;
    bottom += d;
}

Rect Rect::expanded(int d) const
{
    return expanded(d, d);
}

// Negative amounts shrink, and too large a shrink inverts the edges: (0, 0, 4, 4) with -3 on both
// axes gives (3, 3, 1, 1), which is empty.
Rect Rect::expanded(int dx, int dy) const
{
    return Rect(left - dx, top - dy, right + dx, bottom + dy);
}

void Rect::intersect(const Rect &o)
{
    *this = intersected(o);
}

Rect Rect::intersected(const Rect &o) const
{
    const int t = std::max(top, o.top);
    const int b = std::min(bottom, o.bottom);
    // The strict comparison makes rectangles that merely share an edge intersect in nothing, as
    // the right and bottom edges are exclusive.
    if (t < b) {
        const int l = std::max(left, o.left);
        const int r = std::min(right, o.right);
        if (l < r)
            return Rect(l, t, r, b);
    }
    return Rect();
}

void Rect::translate(Point d)
{
    left += d.x;
    right += d.x;
    top += d.y;
    bottom += d.y;
}

// Halves go up, also below zero: 2.5 gives 3 and -2.5 gives -2. Equal inputs give equal results,
// so rectangles sharing an edge still share it after scaling.
static int roundScaled(int c, double s)
{
    const double v = std::floor(double(c) * s + 0.5);
    // Keep the conversion defined for absurd scales.
    const double lo = double(std::numeric_limits<int>::min());
    const double hi = double(std::numeric_limits<int>::max());
    return int(std::min(std::max(v, lo), hi));
}

Rect Rect::scaled(double s) const
{
    return Rect(roundScaled(left, s), roundScaled(top, s), roundScaled(right, s),
                roundScaled(bottom, s));
}

bool Rect::isInside(const Rect &o) const
{
    if (isEmpty())
        return true;
    return o.left <= left && o.top <= top && right <= o.right && bottom <= o.bottom;
}

// Needs a non-empty rectangle, as right - 1 and bottom - 1 are taken as the last covered pixel.
Point Rect::clampPoint(Point p) const
{
    Point r;
    r.x = p.x < left ? left : std::min(p.x, right - 1);
    r.y = p.y < top ? top : std::min(p.y, bottom - 1);
    return r;
}

void Rect::divideRoundingUp(int n)
{
    left = (left + n - 1) / n;
    top = (top + n - 1) / n;
    right = (right + n - 1) / n;
    bottom = (bottom + n - 1) / n;
}

// A height of 10 with n = 3 gives 3, 3 and 4 rows. With n above the height, h is 0 and the last
// strip takes everything. The rectangle must not be an element of out, which is cleared before the
// coordinates are read.
void Rect::splitIntoRows(unsigned n, std::vector<Rect> &out) const
{
    out.clear();
    if (n == 0)
        return;
    const unsigned height = unsigned(std::max(0, bottom - top));
    const unsigned h = height / n;
    out.reserve(n);
    for (unsigned i = 0; i + 1 < n; ++i)
        out.emplace_back(left, top + int(i * h), right, top + int((i + 1) * h));
    out.emplace_back(left, top + int((n - 1) * h), right, bottom);
}

std::vector<Rect> Rect::splitIntoSquares(const Rect &rect, int side)
{
    std::vector<Rect> out;
    if (rect.isEmpty() || side <= 0)
        return out;
    // The 64-bit counters let the last step pass the edge without overflow when the edge lies near
    // the int limit.
    for (std::int64_t y = rect.top; y < rect.bottom; y += side)
        for (std::int64_t x = rect.left; x < rect.right; x += side)
            out.push_back(Rect(int(x), int(y), int(std::min<std::int64_t>(x + side, rect.right)),
                               int(std::min<std::int64_t>(y + side, rect.bottom))));
    return out;
}

std::vector<Rect> Rect::splitIntoCells(const Rect &rect, int side)
{
    std::vector<Rect> out;
    if (rect.isEmpty() || side <= 0)
        return out;
    // A partial row ends up at the top here: height 10 and side 4 from top 0 give rows 6..10, 2..6
    // and 0..2.
    for (std::int64_t bottom = rect.bottom; bottom > rect.top; bottom -= side)
        for (std::int64_t x = rect.left; x < rect.right; x += side)
            out.push_back(Rect(int(x), int(std::max<std::int64_t>(bottom - side, rect.top)),
                               int(std::min<std::int64_t>(x + side, rect.right)), int(bottom)));
    return out;
}

namespace {

// Ratio of the shorter side to the longer, 1 for a square. Two zero sides give NaN, which makes
// the comparison in splitIntoTiles choose columns.
float squareness(float a, float b)
{
    return a <= b ? a / b : b / a;
}

} // namespace

void Rect::splitIntoTiles(unsigned n, std::vector<Rect> &out) const
{
    out.clear();
    if (n == 0)
        return;
    if (n == 1) {
        out.push_back(*this);
        return;
    }

    const unsigned W = unsigned(std::max(0, right - left));
    const unsigned H = unsigned(std::max(0, bottom - top));

    // Grow a grid as near square as possible, one row or column at a time.
    unsigned cols = 1;
    unsigned rows = 1;
    bool rowsPreferred = true;
    // Every turn adds a row or column while the grid holds at most n cells, so the loop ends. For
    // 100 x 100 and n = 5 it goes from 1 x 1 to two rows, then to 2 x 2, and stops because six
    // cells are too many. The last rowsPreferred also decides below where the leftover strip lies.
    for (;;) {
        const float qRow = squareness(float(W) / float(cols), float(H) / float(rows + 1));
        const float qCol = squareness(float(W) / float(cols + 1), float(H) / float(rows));
        const bool canAddRow = std::uint64_t(cols) * (rows + 1) <= n;
        const bool canAddCol = std::uint64_t(cols + 1) * rows <= n;
        rowsPreferred = qCol <= qRow;
        if (rowsPreferred) {
            if (canAddRow)
                ++rows;
            else if (canAddCol)
                ++cols;
            else
                break;
        } else {
            if (canAddCol)
                ++cols;
            else if (canAddRow)
                ++rows;
            else
                break;
        }
    }

    // One side of the grid divides the rectangle evenly; each cell gets the
    // area A / n, so the other side may fall short of the rectangle.
    const std::uint64_t A = std::uint64_t(W) * std::uint64_t(H);
    unsigned cellW;
    unsigned cellH;
    // In the 100 x 100 example cellW is 50 and cellH is 10000 / 5 / 50 = 40, leaving 20 rows at
    // the bottom for the fifth tile.
    if (rowsPreferred) {
        cellW = W / cols;
        cellH = cellW == 0 ? 0 : unsigned(std::min<std::uint64_t>(A / n / cellW, H));
    } else {
        cellH = H / rows;
        cellW = cellH == 0 ? 0 : unsigned(std::min<std::uint64_t>(A / n / cellH, W));
    }

    if (cellW == 0 || cellH == 0) {
        // Too small for n tiles of at least one pixel on a side: full-width
        // strips (one pixel or more each) cover it without overlap, and the
        // remaining tiles are empty.
        std::vector<Rect> strips;
        // A 2 x 2 rectangle with n = 5 has A / n = 0 and gets two one-row strips and three empty
        // tiles. The lower limit of 1 keeps one strip when H is 0.
        splitIntoRows(std::min<unsigned>(n, std::max(1u, H)), strips);
        out = strips;
        while (out.size() < n)
            out.emplace_back();
        return;
    }

    out.reserve(n);
    for (unsigned j = 0; j < rows; ++j) {
        for (unsigned i = 0; i < cols; ++i) {
            const std::int64_t l = std::int64_t(left) + std::int64_t(i) * cellW;
            const std::int64_t t = std::int64_t(top) + std::int64_t(j) * cellH;
            // Clipping is needed because truncating one side can enlarge the other: 3 x 3 with n =
            // 4 gives cells 1 wide and 2 tall, so the second row would reach 4.
            const std::int64_t r = std::min<std::int64_t>(l + cellW, right);
            const std::int64_t b = std::min<std::int64_t>(t + cellH, bottom);
            out.emplace_back(int(l), int(t), int(r), int(b));
        }
    }

    int maxRight = std::numeric_limits<int>::min();
    int maxBottom = std::numeric_limits<int>::min();
    Rect bounding;
    bool anyNonEmpty = false;
    for (const Rect &tile : out) {
        maxRight = std::max(maxRight, tile.right);
        maxBottom = std::max(maxBottom, tile.bottom);
        if (!tile.isEmpty()) {
            if (!anyNonEmpty) {
                bounding = tile;
                anyNonEmpty = true;
            } else {
                bounding.left = std::min(bounding.left, tile.left);
                bounding.top = std::min(bounding.top, tile.top);
                bounding.right = std::max(bounding.right, tile.right);
                bounding.bottom = std::max(bounding.bottom, tile.bottom);
            }
        }
    }
    if (!anyNonEmpty)
        bounding = out.back();
    const int gridRight = bounding.right;
    const int gridBottom = bounding.bottom;

    // Cannot wrap, since the loop above never lets cols * rows exceed n.
    const unsigned remaining = n - cols * rows;
    const std::size_t gridCount = out.size();
    // Division remainders go to the outermost tiles, except on the side where the leftover strip
    // starts; stretching there would overlap it.
    const bool stretchBottom = remaining == 0 || !rowsPreferred;
    const bool stretchRight = remaining == 0 || rowsPreferred;
    for (std::size_t k = 0; k < gridCount; ++k) {
        // Compare with the maxima taken before any tile is stretched.
        const bool atBottom = out[k].bottom == maxBottom;
        const bool atRight = out[k].right == maxRight;
        if (stretchBottom && atBottom)
            out[k].bottom = bottom;
        if (stretchRight && atRight)
            out[k].right = right;
    }
    if (remaining == 0)
        return;

    const Rect strip = rowsPreferred ? Rect(left, gridBottom, right, bottom)
                                     : Rect(gridRight, top, right, bottom);
    std::vector<Rect> rest;
    // The grid has at least one cell, so remaining is below n and the recursion ends. A separate
    // vector is needed because the call clears its output.
    strip.splitIntoTiles(remaining, rest);
    out.insert(out.end(), rest.begin(), rest.end());
}
