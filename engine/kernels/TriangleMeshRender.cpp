// Rendering of the optimised triangle mesh: every vertex is placed in output
// coordinates through the scale between the source crop and the output, and
// every triangle is filled by linear interpolation of its vertices' samples.
#include "engine/kernels/TriangleMesh.h"

#include "engine/kernels/TriangleRasterizer.h"
#include "engine/kernels/AbortTester.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace {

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
    TriangleRasterizer<T> rasterizer;
    for (int i = 0; i < triangleCount; ++i) {
        if (i % 2000 == 0) {
            if (progress)
                progress->update(double(i) / double(triangleCount));
            abort.testAbort();
        }
        renderTriangle(i, mapping, out, rasterizer);
    }
}

#define AMPLIRO_INSTANTIATE_MESH_RENDER(T)                                                                 \
    template MeshOutputMapping TriangleMesh<T>::outputMapping(Point, const Rect &, const Rect &) const;   \
    template void TriangleMesh<T>::renderTriangle(int, const MeshOutputMapping &, Image<T> &,             \
                                                  TriangleRasterizer<T> &) const;                          \
    template void TriangleMesh<T>::render(Image<T> &, Point, const Rect &, const Rect &,                   \
                                          ProgressUpdateSink *, const AbortTester &) const;

AMPLIRO_INSTANTIATE_MESH_RENDER(unsigned char)
AMPLIRO_INSTANTIATE_MESH_RENDER(unsigned short)
