// Triangle mesh construction: the initial grid triangulation, the
// luminance-driven choice of square diagonals, the topology queries and the
// diagonal swap on which the optimiser builds.
#include "engine/kernels/TriangleMesh.h"

#include "engine/kernels/AbortTester.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <stdexcept>

template <typename T>
TriangleMesh<T>::TriangleMesh(const Image<T> &src, const SingleChannelImage<T> &view,
                              const SingleChannelImage<T> &work)
    : source(&src), luminanceView(&view), workLuminance(&work), gridRect(src.bounds())
{
    if (!gridRect.isInside(view.bounds()) || !gridRect.isInside(work.bounds()))
        throw std::invalid_argument("the luminance planes do not cover the mesh source");
    if (!gridRect.isEmpty()) {
        workRow0 = work.pixel(gridRect.left, gridRect.top);
        workRowStride = work.rowStride;
        workPixelStride = work.pixelStride;
        viewRow0 = view.pixel(gridRect.left, gridRect.top);
        viewRowStride = view.rowStride;
        viewPixelStride = view.pixelStride;
    }
}

template <typename T>
void TriangleMesh<T>::build(const AbortTester &abort)
{
    if (gridRect.isEmpty()) {
        width = widthLess1 = height = heightLess1 = 0;
    } else {
        width = gridRect.width();
        height = gridRect.height();
        widthLess1 = width - 1;
        heightLess1 = height - 1;
    }
    const std::int64_t w = width, h = height;
    const std::int64_t horizontal = w > 0 ? h * (w - 1) : 0;
    const std::int64_t vertical = h > 0 ? w * (h - 1) : 0;
    const std::int64_t squares = (w > 0 && h > 0) ? (w - 1) * (h - 1) : 0;
    const std::int64_t edges = horizontal + vertical + squares;
    // Ids are ints; a region this large would need tens of gigabytes anyway.
    if (edges > INT_MAX || 2 * squares > INT_MAX || w * h > INT_MAX)
        throwBadAllocation();
    // With m = ceil(2^62 / W), v * m / 2^62 exceeds v / W by less than
    // v / 2^62 < 2^-31 < 1 / W, which never carries past the next integer.
    widthReciprocal = width > 0 ? ((std::uint64_t(1) << 62) + std::uint64_t(width) - 1) / std::uint64_t(width) : 0;
    horizontalEdgeCount = int(horizontal);
    firstDiagonalEdge = int(horizontal + vertical);
    triangleCount = int(2 * squares);
    edgeCount = int(edges);

    const std::size_t e = std::size_t(edgeCount);
    const std::size_t t = std::size_t(triangleCount);
    edgeTriangles = allocateArray<EdgeTriangles>(e);
    const std::size_t words = (e + 63) / 64;
    activeEdges = allocateArray<std::uint64_t>(words);
    std::fill(activeEdges.get(), activeEdges.get() + words, std::uint64_t(0));
    // Every triangle and every edge is written below: no clearing first.
    triangles = allocateArray<std::array<int, 3>>(t);
    triangleEdges = allocateArray<std::array<int, 3>>(t);
    edgeCosts.reset();

    const int W = width;
    const int H = height;
    const int Wm = widthLess1;
    for (int y = 0; y + 1 < H; ++y) {
        abort.testAbort();
        for (int x = 0; x + 1 < W; ++x) {
            const int s = y * Wm + x;
            const int hv = y * W + x;
            const int top = y * Wm + x;
            const int bottom = (y + 1) * Wm + x;
            const int left = horizontalEdgeCount + y * W + x;
            const int right = left + 1;
            const int diagonal = firstDiagonalEdge + s;
            triangles[2 * s] = {hv, hv + 1, hv + W};
            triangleEdges[2 * s] = {top, diagonal, left};
            triangles[2 * s + 1] = {hv + 1, hv + W + 1, hv + W};
            triangleEdges[2 * s + 1] = {right, bottom, diagonal};
            edgeTriangles[diagonal] = {2 * s, 2 * s + 1};
        }
    }
    // Horizontal edges: the square above first, then the square below.
    for (int y = 0; y < H; ++y) {
        abort.testAbort();
        for (int x = 0; x + 1 < W; ++x) {
            const int id = y * Wm + x;
            const int above = y > 0 ? 2 * ((y - 1) * Wm + x) + 1 : -1;
            const int below = y < H - 1 ? 2 * (y * Wm + x) : -1;
            edgeTriangles[id] = above >= 0 ? EdgeTriangles{above, below} : EdgeTriangles{below, -1};
        }
    }
    // Vertical edges: the square to the left first, then the square to the right.
    for (int y = 0; y + 1 < H; ++y) {
        abort.testAbort();
        for (int x = 0; x < W; ++x) {
            const int id = horizontalEdgeCount + y * W + x;
            const int leftTriangle = x > 0 ? 2 * (y * Wm + x) - 1 : -1;
            const int rightTriangle = x < W - 1 ? 2 * (y * Wm + x) : -1;
            edgeTriangles[id] = leftTriangle >= 0 ? EdgeTriangles{leftTriangle, rightTriangle}
                                                  : EdgeTriangles{rightTriangle, -1};
        }
    }
}

namespace {

// What one square tells its neighbourhood: the luminance step along each of
// its diagonals, both 0 when the two do not differ enough to count, and
// whether the anti-diagonal steps more (never when they do not count).
struct SquareSteps
{
    double main;
    double anti;
    int antiHigher;
};

} // namespace

template <typename T>
void TriangleMesh<T>::orientDiagonals(int meshLevel, ProgressUpdateSink *progress,
                                      const AbortTester &abort)
{
    if (meshLevel != 3 && meshLevel != 4)
        return;
    const int W = width;
    const int Wm = widthLess1;
    const int Hm = heightLess1;
    const double threshold = double(diagonalThreshold);
    if (Wm <= 0 || Hm <= 0) {
        for (int y = 0; y < Hm; ++y) {
            if (progress)
                progress->update(double(y) / double(Hm));
            abort.testAbort();
        }
        return;
    }
    // Every square is looked at by the nine around it: its steps are worked
    // out once, three rows of squares kept at a time. A square that does not
    // count adds 0 to the sums (exactly what leaving it out gives, all steps
    // being at least +0) and raises no maximum, so each row has one such
    // square before and after it, and a fourth row of them stands for the
    // rows beyond the grid: the neighbourhood needs no tests.
    const std::size_t rowLength = std::size_t(Wm) + 2;
    const BlockArray<SquareSteps> rows = allocateArray<SquareSteps>(4 * rowLength);
    std::fill(rows.get(), rows.get() + 4 * rowLength, SquareSteps{0.0, 0.0, 0});
    const auto stepsOf = [&](int l) -> const SquareSteps * {
        return rows.get() + std::size_t(l < 0 || l >= Hm ? 3 : l % 3) * rowLength + 1;
    };
    const auto fill = [&](int l) {
        SquareSteps *r = rows.get() + std::size_t(l % 3) * rowLength + 1;
        for (int u = 0; u < Wm; ++u) {
            const double dMain = std::fabs(double(float(workSample(u, l)) - float(workSample(u + 1, l + 1))));
            const double dAnti = std::fabs(double(float(workSample(u + 1, l)) - float(workSample(u, l + 1))));
            // Squares whose two diagonals step alike have no say.
            const bool counts = float(std::fabs(dAnti - dMain)) > 0.0001;
            r[u] = counts ? SquareSteps{dMain, dAnti, dAnti > dMain} : SquareSteps{0.0, 0.0, 0};
        }
    };
    fill(0);
    if (Hm > 1)
        fill(1);
    for (int y = 0; y < Hm; ++y) {
        if (progress)
            progress->update(double(y) / double(Hm));
        abort.testAbort();
        if (y + 1 < Hm && y >= 1)
            fill(y + 1);
        const SquareSteps *above = stepsOf(y - 1);
        const SquareSteps *row = stepsOf(y);
        const SquareSteps *below = stepsOf(y + 1);
        for (int x = 0; x < Wm; ++x) {
            // The eight neighbours and the centre, the centre counted
            // twice (rounded to float); the sums in the order of the rows.
            const SquareSteps &n0 = above[x - 1], &n1 = above[x], &n2 = above[x + 1];
            const SquareSteps &n3 = row[x - 1], &n4 = row[x], &n5 = row[x + 1];
            const SquareSteps &n6 = below[x - 1], &n7 = below[x], &n8 = below[x + 1];
            const double sumMain = (((n1.main + n3.main) + double(float(2.0 * n4.main))) + n5.main) + n7.main;
            const double sumAnti = (((n1.anti + n3.anti) + double(float(2.0 * n4.anti))) + n5.anti) + n7.anti;
            // The anti-diagonal's largest step, not counting the two corners
            // on its own line.
            const double hMax = std::max(std::max(std::max(n0.anti, n1.anti), std::max(n3.anti, n4.anti)),
                                         std::max(std::max(n5.anti, n7.anti), n8.anti));
            const double centreMax = std::max(n4.main, n4.anti);
            const int count = n0.antiHigher + n1.antiHigher + n2.antiHigher + n3.antiHigher + n4.antiHigher +
                              n5.antiHigher + n6.antiHigher + n7.antiHigher + n8.antiHigher;
            if (!(sumAnti > sumMain && (centreMax > threshold || hMax > threshold || count > 5)))
                continue;
            const int s = y * Wm + x;
            const int hv = y * W + x;
            const int top = y * Wm + x;
            const int bottom = (y + 1) * Wm + x;
            const int left = horizontalEdgeCount + y * W + x;
            const int right = left + 1;
            const int diagonal = firstDiagonalEdge + s;
            triangles[2 * s] = {hv, hv + 1, hv + W + 1};
            triangleEdges[2 * s] = {top, right, diagonal};
            triangles[2 * s + 1] = {hv, hv + W + 1, hv + W};
            triangleEdges[2 * s + 1] = {diagonal, bottom, left};
            replaceTriangle(left, 2 * s, 2 * s + 1);
            replaceTriangle(right, 2 * s + 1, 2 * s);
        }
    }
}

template <typename T>
bool TriangleMesh<T>::quadCorners(int e, Point corners[4]) const
{
    if (isBorderEdge(e))
        return false;
    const EdgeTriangles &pair = edgeTriangles[e];
    const EdgeVertices ends = edgeEnds(e);
    corners[0] = vertexPosition(thirdVertex(pair.first, ends.low, ends.high));
    corners[1] = vertexPosition(ends.low);
    corners[2] = vertexPosition(thirdVertex(pair.second, ends.low, ends.high));
    corners[3] = vertexPosition(ends.high);
    return true;
}

template <typename T>
void TriangleMesh<T>::flipEdge(int a, int b, int c, int d, int t0, int t1, int e, int ab, int bc,
                               int cd, int da, const double costs[5])
{
    triangles[t0] = {a, b, c};
    triangles[t1] = {a, c, d};
    replaceTriangle(da, t0, t1);
    replaceTriangle(bc, t1, t0);
    triangleEdges[t0] = {ab, bc, e};
    triangleEdges[t1] = {e, cd, da};
    if (!edgeCosts)
        return;
    edgeCosts[e] = costs[0];
    edgeCosts[ab] = costs[1];
    edgeCosts[bc] = costs[2];
    edgeCosts[cd] = costs[3];
    edgeCosts[da] = costs[4];
}

template <typename T>
void TriangleMesh<T>::releaseEdges()
{
    triangleEdges.reset();
    edgeTriangles.reset();
    edgeCosts.reset();
    activeEdges.reset();
    viewGradients.reset();
}

template class TriangleMesh<unsigned char>;
template class TriangleMesh<unsigned short>;
