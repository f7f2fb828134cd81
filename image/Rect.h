// Integer rectangles and points in absolute pixel coordinates, and the two
// ways a rectangle is cut into pieces of work.
#pragma once

#include <cstdint>
#include <vector>

template <typename T>
class Image;

struct Point
{
    int x = 0;
    int y = 0;

    Point() = default;
    Point(int px, int py) : x(px), y(py) {}
    bool operator==(const Point &o) const { return x == o.x && y == o.y; }
    bool operator!=(const Point &o) const { return !(*this == o); }
};

// A half-open rectangle: it covers left <= x < right and top <= y < bottom.
// Nothing normalises a rectangle; one with right < left keeps its
// coordinates and counts as empty. The canonical empty rectangle is
// (0, 0, 0, 0): the default and every empty intersection.
struct Rect
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;

    Rect() = default;
    Rect(int l, int t, int r, int b) : left(l), top(t), right(r), bottom(b) {}
    Rect(Point a, Point b) : left(a.x), top(a.y), right(b.x), bottom(b.y) {}

    bool operator==(const Rect &o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
    bool operator!=(const Rect &o) const { return !(*this == o); }

    int width() const { return right - left; }
    int height() const { return bottom - top; }
    // Pixel count in 64 bits; 0 for an empty rectangle.
    std::int64_t area() const
    {
        return isEmpty() ? 0 : std::int64_t(right - left) * std::int64_t(bottom - top);
    }

    bool isEmpty() const { return left >= right || top >= bottom; }

    void expand(int d);
    Rect expanded(int d) const;
    Rect expanded(int dx, int dy) const;

    void intersect(const Rect &o);
    Rect intersected(const Rect &o) const;

    void translate(Point d);

    // Each coordinate c becomes (int)floor(c * s + 0.5), rounded on its own.
    Rect scaled(double s) const;

    // True when this is empty (an empty request fits anywhere), or when it
    // lies within o.
    bool isInside(const Rect &o) const;

    Point clampPoint(Point p) const;

    // Every coordinate c becomes (c + n - 1) / n with truncating division:
    // the bounds of the next half-size pyramid level for n = 2.
    void divideRoundingUp(int n);

    void setBottomRight(Point p)
    {
        right = p.x;
        bottom = p.y;
    }

    bool containsPoint(Point p) const
    {
        return left <= p.x && p.x < right && top <= p.y && p.y < bottom;
    }

    // ceil(width / side) x ceil(height / side) squares of the given side, row
    // by row from the top left, clipped to rect; none for an empty rect.
    static std::vector<Rect> splitIntoSquares(const Rect &rect, int side);
    // The same squares laid from the bottom edge up: the bottom row first
    // (its first cell is (left, bottom - side, left + side, bottom), clipped),
    // each row from left to right, then the row above. The order in which a
    // host hands over its image in strips.
    static std::vector<Rect> splitIntoCells(const Rect &rect, int side);

    // n full-width strips; the last takes the remainder rows. n >= 1.
    void splitIntoRows(unsigned n, std::vector<Rect> &out) const;

    // Source-over compositing of straight-alpha 8-bit pixels over this
    // rectangle: the foreground (with alpha) over the background into the
    // destination. Thread-safe; the alpha table is built once.
    void compositeOver(const Image<unsigned char> &foreground,
                       const Image<unsigned char> &background,
                       Image<unsigned char> &destination) const;

    // Exactly n tiles of about equal area on a near-square grid, with the
    // remaining tiles cut from the strip the grid leaves. The non-empty tiles
    // cover the rectangle without overlap; tiles may be empty when the
    // rectangle is small for n. n >= 1.
    void splitIntoTiles(unsigned n, std::vector<Rect> &out) const;
};

// a mod b in 0 .. b - 1 for b > 0.
inline int positiveModulo(int a, int b)
{
    const int r = a % b;
    return r < 0 ? r + b : r;
}
