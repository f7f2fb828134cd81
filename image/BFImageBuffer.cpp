// Owning and viewing pixel buffers.
#include "image/BFImageBuffer.h"

#include "image/Allocation.h"

#include <algorithm>
#include <cstring>
#include <limits>

// Lays out pixel memory as rows padded to 4 bytes and keeps the strides that address it. The
// constructor that takes only sizes allocates and owns its block; the other three point into
// memory they do not free, so its owner must outlive them. Each constructor ends by deriving the
// sample strides from the byte sizes.
int BFImageBuffer::paddedRowBytes(int width, int bytesPerPixel)
{
    const std::int64_t raw = std::int64_t(std::max(0, width)) * bytesPerPixel;
    // Rounds up to a multiple of 4: 5 pixels of 3 bytes give 15, then 18, then 16. The 64-bit sum
    // lets the check below see a value beyond int before it is narrowed.
    const std::int64_t padded = (raw + 3) & ~std::int64_t(3);
    if (padded > std::numeric_limits<int>::max())
        throwBadAllocation();
    return int(padded);
}

BFImageBuffer::BFImageBuffer(const Rect &b, int bps, int spp)
    : bytesPerPixel(bps * spp), bytesPerSample(bps), samplesPerPixel(spp), bounds(b),
      ownsData(true)
{
    rowBytes = paddedRowBytes(b.width(), bytesPerPixel);
    const std::size_t rows = std::size_t(std::max(0, b.height()));
    const std::size_t total = rows * std::size_t(rowBytes);
    // Dividing back reveals a product that wrapped; rows of zero bytes cannot wrap and would
    // divide by zero.
    if (rowBytes != 0 && total / std::size_t(rowBytes) != rows)
        throwBadAllocation();
    // Never a null pointer, so that views of an empty buffer stay well formed.
    ownedBytes = std::max<std::size_t>(total, 1);
    data = static_cast<unsigned char *>(allocateBlock(ownedBytes));
    computeStrides();
}

BFImageBuffer::BFImageBuffer(const BFImageBuffer &o)
    : data(o.data), rowBytes(o.rowBytes), bytesPerPixel(o.bytesPerPixel),
      bytesPerSample(o.bytesPerSample), samplesPerPixel(o.samplesPerPixel), bounds(o.bounds),
      ownsData(false)
{
    computeStrides();
}

BFImageBuffer::BFImageBuffer(const BFImageBuffer &o, const Rect &part)
    : data(o.pixelAddress(part.left, part.top)), rowBytes(o.rowBytes),
      bytesPerPixel(o.bytesPerPixel), bytesPerSample(o.bytesPerSample),
      samplesPerPixel(o.samplesPerPixel), bounds(part), ownsData(false)
{
    computeStrides();
}

BFImageBuffer::BFImageBuffer(unsigned char *d, int rb, int bps, int spp, const Rect &b)
    : data(d), rowBytes(rb), bytesPerPixel(bps * spp), bytesPerSample(bps), samplesPerPixel(spp),
      bounds(b), ownsData(false)
{
    computeStrides();
}

BFImageBuffer::~BFImageBuffer()
{
    // The count must equal the one allocated, which is 1, not byteCount(), for an empty buffer.
    if (ownsData)
        releaseBlock(data, ownedBytes);
}

void BFImageBuffer::computeStrides()
{
    // Strides count samples, not bytes: 8-byte pixels of 2-byte samples give 4.
    pixelStride = bytesPerSample ? bytesPerPixel / bytesPerSample : 0;
    rowStride = bytesPerSample ? rowBytes / bytesPerSample : 0;
    diagonalStride = pixelStride + rowStride;
}

std::size_t BFImageBuffer::byteCount() const
{
    return std::size_t(std::max(0, bounds.height())) * std::size_t(rowBytes);
}

void BFImageBuffer::copyFrom(const Rect &area, const BFImageBuffer &other)
{
    const Rect r = area.intersected(other.bounds).intersected(bounds);
    if (r.isEmpty())
        return;
    const std::size_t n = std::size_t(r.width()) * std::size_t(bytesPerPixel);
    // Views may share memory, so the two rows may overlap; memmove allows that.
    for (int y = r.top; y < r.bottom; ++y)
        std::memmove(pixelAddress(r.left, y), other.pixelAddress(r.left, y), n);
}
