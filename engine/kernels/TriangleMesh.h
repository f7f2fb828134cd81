// The triangle mesh of the enlarger: one vertex per source pixel centre, two
// triangles per square of four pixels, with diagonals chosen and swapped so
// that triangle edges follow luminance edges, then rendered by linear
// interpolation inside each triangle.
//
// Construction and topology live in TriangleMesh.cpp, the edge-swap
// optimisation in TriangleMeshSwap.cpp and the rendering in
// TriangleMeshRender.cpp.
#pragma once

#include "image/Allocation.h"
#include "image/Image.h"
#include "image/Rect.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <memory>

class AbortTester;
class ProgressUpdateSink;
template <typename T>
class TriangleRasterizer;

// The triangles on either side of an edge. A border edge has its only
// triangle in the first slot and -1 in the second, for the life of the mesh.
struct EdgeTriangles
{
    int first;
    int second;
};

// An edge's two vertex ids, low < high.
struct EdgeVertices
{
    int low;
    int high;
};

// A vertex as the edge cost reads it: grid position and luminance, each
// exactly as a double (all are integers far below 2^53, so differences of
// these equal the differences of the integers converted).
struct CostVertex
{
    double x;
    double y;
    double L;
};

// Two edge ids, either of which may be -1.
struct EdgeIdPair
{
    int first;
    int second;
};

// What lies across an edge from a triangle: that triangle and its vertex off
// the edge, or -1 in both when nothing does.
struct FarVertex
{
    int triangle;
    int vertex;
    Point position;
};

// Output positions of the grid's columns and rows, in 1/4096 output pixel.
struct MeshOutputMapping
{
    BlockArray<int> columnX;
    BlockArray<int> rowY;
};

// The turn at b of the path a, b, c: twice the signed area of the triangle,
// the same value for b, c, a and for c, a, b.
inline int cornerTurn(Point a, Point b, Point c)
{
    return (b.x - a.x) * (c.y - b.y) - (b.y - a.y) * (c.x - b.x);
}

// True when four turns all have the same non-zero sign.
inline bool allOfOneSign(int t0, int t1, int t2, int t3)
{
    return ((t0 > 0) & (t1 > 0) & (t2 > 0) & (t3 > 0)) | ((t0 < 0) & (t1 < 0) & (t2 < 0) & (t3 < 0));
}

// True when the four turns of P0..P3 all have the same non-zero sign.
inline bool isStrictlyConvexQuad(Point p0, Point p1, Point p2, Point p3)
{
    return allOfOneSign(cornerTurn(p0, p1, p2), cornerTurn(p1, p2, p3), cornerTurn(p2, p3, p0),
                        cornerTurn(p3, p0, p1));
}

// Ids are plain ints computed from grid positions: vertex (x, y) is y*W + x;
// horizontal edges come first, then vertical edges, then one diagonal per
// square; square s owns triangles 2s and 2s+1 (see build()). Later phases
// rely on this layout.
//
// Side k of a triangle joins its vertices k and (k + 1) % 3, and its edge k
// is that side; build, orientDiagonals and flipEdge all keep this order. An
// edge's vertices are therefore read from its first triangle rather than
// stored: eight bytes per edge less while every band holds its mesh.
template <typename T>
class TriangleMesh
{
public:
    // source is the mesh source with bounds starting at (0, 0) (any origin
    // works: the grid is the source's bounds). luminanceView is the
    // luminance of the unrepaired source, read only by the flatness test;
    // workLuminance is the luminance of source itself, which steers the
    // diagonals and every edge cost. Both planes cover the source's bounds
    // and outlive the mesh.
    TriangleMesh(const Image<T> &source, const SingleChannelImage<T> &luminanceView,
                 const SingleChannelImage<T> &workLuminance);
    TriangleMesh(const TriangleMesh &) = delete;
    TriangleMesh &operator=(const TriangleMesh &) = delete;

    // --- construction (TriangleMesh.cpp) ---

    // Sizes every array and makes the initial triangulation, every square
    // cut from top-right to bottom-left. Throws BadAllocation, and
    // RenderAbortException when abort says so (asked once a row).
    void build(const AbortTester &abort);
    // Re-chooses square diagonals from workLuminance; nothing at level 0.
    void orientDiagonals(int meshLevel, ProgressUpdateSink *progress, const AbortTester &abort);

    int thirdVertex(int t, int u, int w) const;
    // The slot of side e in triangle t (e must be a side of t).
    int sideOf(int t, int e) const;
    // The vertex of triangle t off its side e (e must be a side of t).
    int oppositeVertex(int t, int e) const;
    // The two vertices of edge e, low < high; -1 in both for an edge of a
    // grid one pixel wide or high, which has no triangle.
    EdgeVertices edgeEnds(int e) const;
    int triangleAcross(int e, int t) const;
    EdgeIdPair otherEdges(int e, int t, int v) const;
    EdgeIdPair otherEdgesAcross(int e, int t, int v) const;
    FarVertex farVertexAcross(int e, int t) const;
    // Grid positions of the third vertex of the first triangle, the low
    // vertex, the third vertex of the second triangle and the high vertex;
    // false for a border edge.
    bool quadCorners(int e, Point corners[4]) const;
    // Swaps diagonal e of the quadrilateral a, b, c, d from b-d to a-c;
    // costs go to e, ab, bc, cd and da in that order.
    void flipEdge(int a, int b, int c, int d, int t0, int t1, int e, int ab, int bc, int cd, int da,
                  const double costs[5]);

    bool isBorderEdge(int e) const { return edgeTriangles[e].second < 0; }
    Point vertexPosition(int v) const
    {
        // v / width by multiplication: exact for every id below 2^31 (see
        // build()); a hardware division here would dominate the edge costs.
        const int y = int((unsigned __int128)std::uint32_t(v) * widthReciprocal >> 62);
        return Point(v - y * width, y);
    }

    // --- edge-swap optimisation (TriangleMeshSwap.cpp) ---

    // Orients the diagonals, then at levels 3 and 4 runs the swap passes.
    void optimise(int meshLevel, int swapPasses, ProgressUpdateSink *progress, const AbortTester &abort);
    // Frees what only the construction and the swaps use (edges, costs,
    // flags, gradients), keeping the triangles that render() draws: the
    // band's output image fills while the mesh is drawn.
    void releaseEdges();
    void runSwapPasses(int level, int passes, ProgressUpdateSink *progress, const AbortTester &abort);
    // Steps of runSwapPasses before the first pass: look-ahead flag, every
    // edge active, every edge costed. Throws BadAllocation.
    void beginSwapPasses(int level, ProgressUpdateSink *progress, const AbortTester &abort);
    // Words of the active-edge bits, 64 edges a word.
    std::size_t activeWordCount() const { return (std::size_t(edgeCount) + 63) / 64; }
    // Moves the active-edge bits (edge e is bit e % 64 of word e / 64) into
    // activeWordCount() words at into, clearing them; returns how many edges
    // were active. A swap pass walks what it took.
    int takeActiveBits(std::uint64_t *into);
    // Examines one edge and may swap it: 0 unchanged, 1 single swap, 2
    // double swap.
    int swapEdges(int e, const AbortTester &abort);
    // Disagreement of the luminance planes of triangles (u, w, s) and
    // (u, w, t) across their shared edge u-w.
    double edgeCost(int u, int w, int s, int t) const;
    // The same from the four vertices' records, for callers that reuse them.
    static double edgeCost(const CostVertex &u, const CostVertex &w, const CostVertex &s, const CostVertex &t);
    CostVertex costVertex(Point p) const { return {double(p.x), double(p.y), double(workSample(p.x, p.y))}; }

    bool isActive(int e) const { return (activeEdges[std::size_t(e) >> 6] >> (e & 63)) & 1u; }
    void activate(int e)
    {
        if (e >= 0)
            activeEdges[std::size_t(e) >> 6] |= std::uint64_t(1) << (e & 63);
    }

    // --- rendering (TriangleMeshRender.cpp) ---

    // Writes the pixels of out that the mesh covers. origin is the source
    // position of grid vertex (0, 0), the top-left pixel of source; crop (source coordinates) and outputRect
    // (the whole output) define the scale. Throws std::invalid_argument for
    // an empty crop or output rectangle, or an output whose channels differ
    // from the source's, and std::out_of_range when output positions leave
    // the fixed-point range.
    void render(Image<T> &out, Point origin, const Rect &crop, const Rect &outputRect,
                ProgressUpdateSink *progress, const AbortTester &abort) const;
    // The pieces of render, for callers that look at triangles one by one.
    MeshOutputMapping outputMapping(Point origin, const Rect &crop, const Rect &outputRect) const;
    void renderTriangle(int t, const MeshOutputMapping &mapping, Image<T> &out,
                        TriangleRasterizer<T> &rasterizer) const;

    // Calls of swapEdges on this mesh; only spaces out the abort tests. One
    // per mesh: a counter shared by the meshes of all bands would move its
    // cache line between the cores on every call.
    unsigned swapCallCount = 0;

    float diagonalThreshold = 0.0f;
    float flatnessThreshold = 0.0f;
    bool lookAhead = false;
    const Image<T> *source;
    const SingleChannelImage<T> *luminanceView;
    const SingleChannelImage<T> *workLuminance;
    Rect gridRect;
    int width = 0;
    int widthLess1 = 0;
    int height = 0;
    int heightLess1 = 0;
    int horizontalEdgeCount = 0;
    int firstDiagonalEdge = 0;
    int triangleCount = 0;
    int edgeCount = 0;
    BlockArray<std::array<int, 3>> triangles;
    BlockArray<std::array<int, 3>> triangleEdges;
    BlockArray<EdgeTriangles> edgeTriangles;
    BlockArray<double> edgeCosts;
    BlockArray<std::uint64_t> activeEdges;
    // Per vertex of the grid, the sum of the absolute luminance steps of the
    // unrepaired source across and down it, at most 65535: the flatness
    // test reads each corner's many times. Made by beginSwapPasses.
    BlockArray<std::uint16_t> viewGradients;

private:
    // Luminance sample at grid position (x, y).
    int workSample(int x, int y) const
    {
        return int(workRow0[std::ptrdiff_t(y) * workRowStride + std::ptrdiff_t(x) * workPixelStride]);
    }
    int viewSample(int x, int y) const
    {
        return int(viewRow0[std::ptrdiff_t(y) * viewRowStride + std::ptrdiff_t(x) * viewPixelStride]);
    }
    // Whether the luminance gradients at the four vertices all stay under
    // the flatness threshold (never at the grid's border).
    bool isFlat(int p, int d, int q, int e) const;
    void replaceTriangle(int e, int oldTriangle, int newTriangle);

    std::uint64_t widthReciprocal = 0; // ceil(2^62 / width)
    const T *workRow0 = nullptr;
    std::ptrdiff_t workRowStride = 0;
    std::ptrdiff_t workPixelStride = 0;
    const T *viewRow0 = nullptr;
    std::ptrdiff_t viewRowStride = 0;
    std::ptrdiff_t viewPixelStride = 0;
};

// The topology queries and the edge cost run many times per edge in the
// swap passes: inline, so that their loads and the cost's square root and
// division overlap with the work around them.

template <typename T>
inline void TriangleMesh<T>::replaceTriangle(int e, int oldTriangle, int newTriangle)
{
    EdgeTriangles &pair = edgeTriangles[e];
    if (pair.first == oldTriangle)
        pair.first = newTriangle;
    else
        pair.second = newTriangle;
}

template <typename T>
inline int TriangleMesh<T>::thirdVertex(int t, int u, int w) const
{
    const std::array<int, 3> &v = triangles[t];
    if (v[0] != u && v[0] != w)
        return v[0];
    if (v[1] != u && v[1] != w)
        return v[1];
    return v[2];
}

template <typename T>
inline int TriangleMesh<T>::triangleAcross(int e, int t) const
{
    if (e < 0)
        return -1;
    const EdgeTriangles &pair = edgeTriangles[e];
    return pair.first == t ? pair.second : pair.first;
}

template <typename T>
inline EdgeIdPair TriangleMesh<T>::otherEdges(int e, int t, int v) const
{
    if (t < 0)
        return {-1, -1};
    const std::array<int, 3> &te = triangleEdges[t];
    // The two sides other than e, in slot order; the second touches v when
    // one of its two corners is v.
    const int first = te[0] != e ? 0 : 1;
    const int second = te[2] != e ? 2 : 1;
    const std::array<int, 3> &tv = triangles[t];
    if (tv[second] == v || tv[second == 2 ? 0 : second + 1] == v)
        return {te[second], te[first]};
    return {te[first], te[second]};
}

template <typename T>
inline EdgeIdPair TriangleMesh<T>::otherEdgesAcross(int e, int t, int v) const
{
    if (t < 0)
        return {-1, -1};
    const int across = triangleAcross(e, t);
    if (across < 0)
        return {-1, -1};
    return otherEdges(e, across, v);
}

template <typename T>
inline FarVertex TriangleMesh<T>::farVertexAcross(int e, int t) const
{
    if (e < 0)
        return {-1, -1, Point()};
    const int across = triangleAcross(e, t);
    if (across < 0)
        return {-1, -1, Point()};
    const int v = oppositeVertex(across, e);
    return {across, v, vertexPosition(v)};
}

template <typename T>
inline int TriangleMesh<T>::sideOf(int t, int e) const
{
    const std::array<int, 3> &te = triangleEdges[t];
    return te[0] == e ? 0 : (te[1] == e ? 1 : 2);
}

template <typename T>
inline int TriangleMesh<T>::oppositeVertex(int t, int e) const
{
    const int k = sideOf(t, e);
    // Side k joins corners k and k + 1: the corner off it is k + 2.
    return triangles[t][k == 0 ? 2 : k - 1];
}

template <typename T>
inline EdgeVertices TriangleMesh<T>::edgeEnds(int e) const
{
    const int t = edgeTriangles[e].first;
    if (t < 0)
        return {-1, -1};
    const int k = sideOf(t, e);
    const int a = triangles[t][k];
    const int b = triangles[t][k == 2 ? 0 : k + 1];
    return a < b ? EdgeVertices{a, b} : EdgeVertices{b, a};
}

template <typename T>
inline double TriangleMesh<T>::edgeCost(const CostVertex &u, const CostVertex &w, const CostVertex &s,
                                        const CostVertex &t)
{
    const double ax = s.x - u.x, ay = s.y - u.y;
    const double aL = s.L - u.L;
    const double bx = w.x - u.x, by = w.y - u.y;
    const double bL = w.L - u.L;
    const double cx = t.x - u.x, cy = t.y - u.y;
    const double cL = t.L - u.L;

    // Normals of the two triangles' luminance planes; their horizontal parts
    // over their vertical parts are the planes' gradients.
    const double fx = ay * bL - aL * by;
    const double fy = aL * bx - ax * bL;
    const double fz = ax * by - ay * bx;
    const double gx = by * cL - bL * cy;
    const double gy = bL * cx - bx * cL;
    const double gz = bx * cy - by * cx;

    return (std::sqrt((fx * fx + fy * fy) * (gx * gx + gy * gy)) - fx * gx - fy * gy) / (fz * gz);
}

template <typename T>
inline double TriangleMesh<T>::edgeCost(int u, int w, int s, int t) const
{
    return edgeCost(costVertex(vertexPosition(u)), costVertex(vertexPosition(w)), costVertex(vertexPosition(s)),
                    costVertex(vertexPosition(t)));
}

extern template class TriangleMesh<unsigned char>;
extern template class TriangleMesh<unsigned short>;
