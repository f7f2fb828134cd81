// Rendering of the optimised triangle mesh: every vertex is placed in output
// coordinates through the scale between the source crop and the output, and
// every triangle is filled by linear interpolation of its vertices' samples.
#include "engine/kernels/TriangleMesh.h"

#include "engine/kernels/TriangleRasterizer.h"
#include "engine/kernels/AbortTester.h"
#include "engine/kernels/RowStripes.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <stdexcept>
#include <utility>
#include <vector>

namespace {

// Output rows per stripe of the rendering, which cores whose bands are done
// may share; triangles across a stripe's edge are scanned by both stripes.
constexpr int kStripeRows = 64;

// ceil(v / 4096), exact for negative positions too (as the rasterizer
// rounds).
inline int ceilDiv4096(int v)
{
    return int(((std::int64_t(v) - 1) & ~std::int64_t(4095)) + 4096) >> 12;
}

// Output position in 1/4096 pixel of one grid line. The first source column
// (row) is pinned to output 0 and the crop's last one to 0.1 pixel beyond
// the last output pixel, so that the outermost output pixels are covered.
int outputPosition(int sourcePosition, int cropEnd, double sourceCentre, double scale,
                   double outputCentre, int outputEnd)
{
    if (sourcePosition == 0)
        return 0;
    double v;
    if (sourcePosition == cropEnd - 1)
        v = (double(outputEnd - 1) + 0.1) * 4096.0;
    else
        v = ((double(sourcePosition) - sourceCentre) * scale + outputCentre) * 4096.0;
    if (!(v > -2147483648.0 && v < 2147483648.0))
        throw std::out_of_range("the output is too large for the mesh renderer");
    return int(v); // truncates toward zero
}

} // namespace

template <typename T>
MeshOutputMapping TriangleMesh<T>::outputMapping(Point origin, const Rect &crop, const Rect &outputRect) const
{
    if (crop.isEmpty() || outputRect.isEmpty())
        throw std::invalid_argument("the mesh renderer needs a non-empty crop and output rectangle");
    const double cw = crop.width();
    const double ch = crop.height();
    const double ow = outputRect.width();
    const double oh = outputRect.height();
    const double sx = ow / cw;
    const double sy = oh / ch;
    const double cxs = (cw - 1.0) * 0.5 + crop.left;
    const double cys = (ch - 1.0) * 0.5 + crop.top;
    const double cxo = (ow - 1.0) * 0.5 + outputRect.left;
    const double cyo = (oh - 1.0) * 0.5 + outputRect.top;

    MeshOutputMapping mapping;
    mapping.columnX = allocateArray<int>(std::size_t(width));
    mapping.rowY = allocateArray<int>(std::size_t(height));
    for (int i = 0; i < width; ++i)
        mapping.columnX[i] = outputPosition(origin.x + i, crop.right, cxs, sx, cxo, outputRect.right);
    for (int j = 0; j < height; ++j)
        mapping.rowY[j] = outputPosition(origin.y + j, crop.bottom, cys, sy, cyo, outputRect.bottom);
    return mapping;
}

template <typename T>
void TriangleMesh<T>::renderTriangle(int t, const MeshOutputMapping &mapping, Image<T> &out,
                                     TriangleRasterizer<T> &rasterizer) const
{
    const std::array<int, 3> &ids = triangles[t];
    Point g[3] = {vertexPosition(ids[0]), vertexPosition(ids[1]), vertexPosition(ids[2])};
    // Orientation on the integer grid, so that the left chain of the
    // rasterizer is the left one whatever the rounding of the positions.
    if ((g[1].x - g[0].x) * (g[2].y - g[1].y) - (g[2].x - g[1].x) * (g[1].y - g[0].y) <= 0)
        std::swap(g[0], g[1]);
    RasterVertex<T> v[3];
    for (int k = 0; k < 3; ++k)
        v[k] = {mapping.columnX[g[k].x], mapping.rowY[g[k].y],
                source->pixel(gridRect.left + g[k].x, gridRect.top + g[k].y)};
    rasterizer.fill(out, v);
}

template <typename T>
void TriangleMesh<T>::render(Image<T> &out, Point origin, const Rect &crop, const Rect &outputRect,
                             ProgressUpdateSink *progress, const AbortTester &abort) const
{
    if (out.layout.totalChannels != source->layout.totalChannels ||
        out.layout.totalChannels > TriangleRasterizer<T>::maxChannels)
        throw std::invalid_argument("the mesh renderer needs an output with the source's channels, at most six");
    const MeshOutputMapping mapping = outputMapping(origin, crop, outputRect);
    const Rect bounds = out.bounds();
    const int squareRows = triangleCount > 0 ? heightLess1 : 0;
    if (squareRows <= 0 || bounds.isEmpty()) {
        if (progress)
            progress->update(1.0);
        return;
    }

    // The output rows that the triangles of each row of squares reach. A
    // triangle swapped away from its square still belongs to its square's
    // row, so the rows are found from the triangles themselves.
    const int perRow = 2 * widthLess1;
    std::vector<int> firstRow(std::size_t(squareRows), INT_MAX);
    std::vector<int> endRow(std::size_t(squareRows), INT_MIN);
    runChunks(chunkCount(squareRows, 8), [&](int chunk) {
        abort.testAbort();
        const int last = std::min(squareRows, (chunk + 1) * 8);
        for (int j = chunk * 8; j < last; ++j) {
            int low = INT_MAX;
            int high = INT_MIN;
            for (int t = j * perRow; t < (j + 1) * perRow; ++t)
                for (int v : triangles[t]) {
                    const int y = mapping.rowY[vertexPosition(v).y];
                    low = std::min(low, y);
                    high = std::max(high, y);
                }
            firstRow[std::size_t(j)] = ceilDiv4096(low);
            endRow[std::size_t(j)] = ceilDiv4096(high);
        }
    });
    // Running maximum of the ends and running minimum (from the back) of the
    // starts: monotonic, so the rows of squares that can reach a stripe are
    // found by binary search; rows in between that cannot reach it cost one
    // rejected triangle each.
    std::vector<int> maxEnd(endRow);
    for (std::size_t j = 1; j < maxEnd.size(); ++j)
        maxEnd[j] = std::max(maxEnd[j], maxEnd[j - 1]);
    std::vector<int> minFirst(firstRow);
    for (std::size_t j = minFirst.size() - 1; j > 0; --j)
        minFirst[j - 1] = std::min(minFirst[j - 1], minFirst[j]);

    // Progress by the stripes done, short of the end as the triangles were.
    struct StripesDone : ProgressUpdateSink
    {
        ProgressUpdateSink *parent = nullptr;
        void update(double f) override
        {
            if (f < 1.0)
                parent->update(f);
        }
    } stripesDone;
    stripesDone.parent = progress;
    if (progress)
        progress->update(0.0);

    // Each stripe takes the triangles that reach it in ascending order, as
    // a single pass would, clipped to its rows: every pixel receives the
    // same writes in the same order whichever thread draws its stripe.
    const int stripes = chunkCount(bounds.height(), kStripeRows);
    runChunks(
        stripes,
        [&](int k) {
            const int top = bounds.top + k * kStripeRows;
            const Rect stripe(bounds.left, top, bounds.right, std::min(bounds.bottom, top + kStripeRows));
            const auto from = std::upper_bound(maxEnd.begin(), maxEnd.end(), stripe.top);
            const auto to = std::lower_bound(minFirst.begin(), minFirst.end(), stripe.bottom);
            Image<T> part(out, stripe);
            TriangleRasterizer<T> rasterizer;
            for (auto j = from - maxEnd.begin(); j < to - minFirst.begin(); ++j) {
                abort.testAbort();
                for (int t = int(j) * perRow; t < int(j + 1) * perRow; ++t)
                    renderTriangle(t, mapping, part, rasterizer);
            }
        },
        progress ? &stripesDone : nullptr);
}

#define AMPLIRO_INSTANTIATE_MESH_RENDER(T)                                                                 \
    template MeshOutputMapping TriangleMesh<T>::outputMapping(Point, const Rect &, const Rect &) const;   \
    template void TriangleMesh<T>::renderTriangle(int, const MeshOutputMapping &, Image<T> &,             \
                                                  TriangleRasterizer<T> &) const;                          \
    template void TriangleMesh<T>::render(Image<T> &, Point, const Rect &, const Rect &,                   \
                                          ProgressUpdateSink *, const AbortTester &) const;

AMPLIRO_INSTANTIATE_MESH_RENDER(unsigned char)
AMPLIRO_INSTANTIATE_MESH_RENDER(unsigned short)
