// The store of interleaved pixels every image sits on: an owning block or a
// view into someone else's samples.
#pragma once

#include "image/Rect.h"

#include <cstddef>
#include <cstdint>

// Rows start on 4-byte boundaries in every owning buffer. The pixel at
// absolute (x, y) begins at data + (y - top) * rowBytes + (x - left) *
// bytesPerPixel; offsets are formed in 64 bits, since large outputs pass
// 2^31 bytes.
class BFImageBuffer
{
public:
    // Owning buffer over bounds; samples are not initialised. Throws
    // BadAllocation ("bad allocation") when memory runs out. A rectangle of
    // zero width or height holds no pixels but is a valid buffer.
    BFImageBuffer(const Rect &bounds, int bytesPerSample, int samplesPerPixel);
    // A view of all of other.
    BFImageBuffer(const BFImageBuffer &other);
    // A view of the part of other over part, which lies within other's bounds.
    BFImageBuffer(const BFImageBuffer &other, const Rect &part);
    // A view of raw memory owned elsewhere (a host buffer, a decoder's rows).
    BFImageBuffer(unsigned char *data, int rowBytes, int bytesPerSample, int samplesPerPixel,
                  const Rect &bounds);
    BFImageBuffer &operator=(const BFImageBuffer &) = delete;
    virtual ~BFImageBuffer();

    // Copies the pixels of other over area ∩ other.bounds ∩ bounds, row by
    // row, without conversion: both buffers have the same bytes per pixel.
    void copyFrom(const Rect &area, const BFImageBuffer &other);

    unsigned char *pixelAddress(int x, int y) const
    {
        return data + std::ptrdiff_t(y - bounds.top) * rowBytes +
               std::ptrdiff_t(x - bounds.left) * bytesPerPixel;
    }
    unsigned char *rowAddress(int y) const { return pixelAddress(bounds.left, y); }
    std::size_t byteCount() const;

    // rowBytes for a row of width pixels, padded to a multiple of 4.
    static int paddedRowBytes(int width, int bytesPerPixel);

    unsigned char *data = nullptr;
    int rowBytes = 0;
    int bytesPerPixel = 0;
    int bytesPerSample = 0;
    int samplesPerPixel = 0;
    Rect bounds;
    bool ownsData = false;
    int pixelStride = 0;
    int rowStride = 0;
    int diagonalStride = 0;

private:
    void computeStrides();

    std::size_t ownedBytes = 0;
};
