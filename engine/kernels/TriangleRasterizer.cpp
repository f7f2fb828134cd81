// Scan conversion of one mesh triangle: top-left fill rule, two edge chains
// from the top vertex to the bottom vertex, one addition per channel and
// pixel along a span.
#include "engine/kernels/TriangleRasterizer.h"

#include <algorithm>

namespace {

using Wide = __int128;

// ceil(v / 4096) with the low bits cleared first, so that it is exact for
// negative positions too.
inline std::int64_t ceilDiv4096(std::int64_t v)
{
    return (((v - 1) & ~std::int64_t(4095)) + 4096) >> 12;
}

// floor(v / 4096) of a wide product, narrowed to 64 bits.
inline std::int64_t shiftDown(Wide v)
{
    return std::int64_t(v >> 12);
}

} // namespace

template <typename T>
bool TriangleRasterizer<T>::startEdge(ChainEdge &chain, int from, int step) const
{
    int a = from;
    while (a != bottomIndex) {
        const int b = step > 0 ? (a + 1) % 3 : (a + 2) % 3;
        const std::int64_t ya = vertex[a].y;
        const std::int64_t yb = vertex[b].y;
        const std::int64_t firstRow = ceilDiv4096(ya);
        const std::int64_t rows = ceilDiv4096(yb) - firstRow;
        if (rows > 0) {
            const std::int64_t xa = vertex[a].x;
            chain.from = a;
            chain.to = b;
            chain.rows = int(rows);
            chain.slope = ((std::int64_t(vertex[b].x) - xa) * 4096) / (yb - ya);
            chain.x = xa + ((chain.slope * (4096 * firstRow - ya)) >> 12);
            return true;
        }
        a = b;
    }
    return false;
}

template <typename T>
void TriangleRasterizer<T>::fill(Image<T> &out, const RasterVertex<T> vertices[3])
{
    clip = out.bounds();
    int top = 0;
    int bottom = 0;
    for (int k = 0; k < 3; ++k) {
        vertex[k] = vertices[k];
        if (vertex[k].y < vertex[top].y)
            top = k;
        if (vertex[k].y > vertex[bottom].y)
            bottom = k;
    }
    if (!(vertex[top].y < vertex[bottom].y))
        return;
    bottomIndex = bottom;

    // Triangles that cannot reach the clip rectangle: chain positions never
    // leave the vertices' x range, so nothing they would write is lost.
    const std::int64_t firstRow = ceilDiv4096(vertex[top].y);
    const std::int64_t endRow = ceilDiv4096(vertex[bottom].y);
    const int minX = std::min(vertex[0].x, std::min(vertex[1].x, vertex[2].x));
    const int maxX = std::max(vertex[0].x, std::max(vertex[1].x, vertex[2].x));
    if (endRow <= clip.top || firstRow >= clip.bottom || ceilDiv4096(maxX) <= clip.left ||
        ceilDiv4096(minX) >= clip.right)
        return;

    const int channels = std::min(out.layout.totalChannels, int(maxChannels));
    const std::int64_t x0 = vertex[0].x;
    const std::int64_t y0 = vertex[0].y;
    const std::int64_t A = std::int64_t(vertex[1].x) - x0;
    const std::int64_t B = std::int64_t(vertex[1].y) - y0;
    const std::int64_t C = std::int64_t(vertex[2].x) - x0;
    const std::int64_t D = std::int64_t(vertex[2].y) - y0;
    const std::int64_t det = shiftDown(Wide(A) * D) - shiftDown(Wide(B) * C);
    for (int c = 0; c < channels; ++c) {
        const std::int64_t v0 = MeshValueScale<T>::encode(vertex[0].samples[c]);
        const std::int64_t dc1 = MeshValueScale<T>::encode(vertex[1].samples[c]) - v0;
        const std::int64_t dc2 = MeshValueScale<T>::encode(vertex[2].samples[c]) - v0;
        if (det != 0) {
            // Position differences stay below 2^32 and value differences
            // below 2^13, so these products and numerators fit 64 bits.
            gradientX[c] = (((D * dc1) >> 12) - ((B * dc2) >> 12)) * 4096 / det;
            gradientY[c] = (((A * dc2) >> 12) - ((C * dc1) >> 12)) * 4096 / det;
        } else {
            gradientX[c] = 0;
            gradientY[c] = 0;
        }
        base[c] = v0;
    }

    ChainEdge left;
    ChainEdge right;
    if (!startEdge(left, top, -1) || !startEdge(right, top, +1))
        return;

    switch (channels) {
    case 3:
        scan<3>(out, firstRow, channels, x0, y0, left, right);
        break;
    case 4:
        scan<4>(out, firstRow, channels, x0, y0, left, right);
        break;
    default:
        scan<0>(out, firstRow, channels, x0, y0, left, right);
        break;
    }
}

template <typename T>
template <int Channels>
void TriangleRasterizer<T>::scan(Image<T> &out, std::int64_t firstRow, int channelCount, std::int64_t x0,
                                 std::int64_t y0, ChainEdge &left, ChainEdge &right)
{
    // The common channel counts are fixed at compile time, so that the
    // loops over them unroll.
    const int channels = Channels > 0 ? Channels : channelCount;
    const int stride = out.pixelStride;
    std::int64_t value[maxChannels];
    for (std::int64_t y = firstRow; y < clip.bottom; ++y) {
        currentRow = int(y);
        if (y >= clip.top) {
            const std::int64_t xs = std::max<std::int64_t>(clip.left, ceilDiv4096(left.x));
            const std::int64_t xe = std::min<std::int64_t>(clip.right, ceilDiv4096(right.x));
            if (xs < xe) {
                const std::int64_t dx = 4096 * xs - x0;
                const std::int64_t dy = 4096 * y - y0;
                for (int c = 0; c < channels; ++c)
                    value[c] = shiftDown(Wide(gradientX[c]) * dx) + shiftDown(Wide(gradientY[c]) * dy) + base[c];
                T *p = out.pixel(int(xs), int(y));
                for (std::int64_t x = xs; x < xe; ++x, p += stride) {
                    for (int c = 0; c < channels; ++c) {
                        const std::int64_t v = value[c];
                        p[c] = MeshValueScale<T>::decode(v < 0 ? 0 : (v > 4096 ? 4096 : int(v)));
                        value[c] = v + gradientX[c];
                    }
                }
            }
        }
        left.x += left.slope;
        if (--left.rows == 0 && !startEdge(left, left.to, -1))
            return;
        right.x += right.slope;
        if (--right.rows == 0 && !startEdge(right, right.to, +1))
            return;
    }
}

template class TriangleRasterizer<unsigned char>;
template class TriangleRasterizer<unsigned short>;
