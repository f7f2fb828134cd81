// Scan conversion of one mesh triangle into the output tile, with every
// channel interpolated linearly between the three vertices in 12-bit fixed
// point.
#pragma once

#include "image/Image.h"

#include <cstdint>

// A triangle corner: its output position in 1/4096 pixel and its samples in
// the mesh source.
template <typename T>
struct RasterVertex
{
    int x;
    int y;
    const T *samples;
};

// Channel values run on a 12-bit scale, 0..4096, whatever the sample type.
template <typename T>
struct MeshValueScale;

template <>
struct MeshValueScale<unsigned char>
{
    // floor((4096 s + 128) / 255)
    static int encode(unsigned char s) { return (4096 * int(s) + 128) / 255; }
    // floor(255 v / 4096) for v in 0..4096
    static unsigned char decode(int v) { return (unsigned char)((255 * v) >> 12); }
};

template <>
struct MeshValueScale<unsigned short>
{
    static int encode(unsigned short s) { return int(s) >> 3; }
    static unsigned short decode(int v) { return (unsigned short)(8 * v); }
};

// The scan state of one triangle; fill() re-initialises it for every
// triangle, so one object serves a whole render.
//
// Positions are 32-bit, but products of positions and of differences of
// positions with 4096 or with value differences are formed in 64 bits: a
// triangle a few hundred output pixels across (large enlargements, long
// swapped edges) would overflow them in 32.
template <typename T>
class TriangleRasterizer
{
public:
    static constexpr int maxChannels = 6;

    // Fills one triangle into out, clipped to out's bounds. The vertices run
    // so that the backward neighbour of the top vertex bounds the span on
    // the left; vertex 0 is the base of the interpolation. out has the mesh
    // source's channel layout (at most six channels, no gap between pixels).
    // A pixel is written when x_left <= 4096*column < x_right and
    // Y_top <= 4096*row < Y_bottom.
    void fill(Image<T> &out, const RasterVertex<T> vertices[3]);

    int bottomIndex = 0;
    int currentRow = 0;
    RasterVertex<T> vertex[3] = {};
    std::int64_t gradientX[maxChannels] = {};
    std::int64_t gradientY[maxChannels] = {};
    std::int64_t base[maxChannels] = {};
    Rect clip;

private:
    // One edge of a chain from the top vertex to the bottom vertex.
    struct ChainEdge
    {
        int from = 0;     // vertex index the edge starts at
        int to = 0;       // vertex index it ends at
        int rows = 0;     // output rows it still covers
        std::int64_t x = 0;     // x at the current row, 1/4096 pixel
        std::int64_t slope = 0; // x step per row
    };
    // Moves the chain on from vertex `from` towards the bottom, skipping
    // edges that cover no row; false once it reaches the bottom vertex.
    bool startEdge(ChainEdge &chain, int from, int step) const;
    // The spans from firstRow down, Channels samples per pixel (0: the
    // given count).
    template <int Channels>
    void scan(Image<T> &out, std::int64_t firstRow, int channelCount, std::int64_t x0, std::int64_t y0,
              ChainEdge &left, ChainEdge &right);
};

extern template class TriangleRasterizer<unsigned char>;
extern template class TriangleRasterizer<unsigned short>;
