// Limits that keep a decoder from acting on sizes no real file can have.
#pragma once

#include <cstdint>

// A file states its size in its header; a damaged or hostile one may state
// any size at all. Decoders check the stated size here before they allocate
// anything for it.
class DecodeLimits
{
public:
    // Longest side and largest pixel count of an image the program opens:
    // far beyond print sizes at 300 ppi, well below what exhausts memory
    // before a single pixel is read.
    static constexpr std::int64_t maxSide = 1 << 17;
    static constexpr std::int64_t maxPixels = std::int64_t(1) << 30;

    // Throws ImageIOException when width x height lies outside the limits
    // ("The image is too large: ..."), or when decodedBytes could not come
    // out of fileBytes of file at no more than maxExpansion decoded bytes
    // per byte of file, the most that the file's compression can give ("The
    // image may be corrupt."). Width or height 0 are corrupt too.
    static void check(std::int64_t width, std::int64_t height, std::int64_t decodedBytes,
                      std::int64_t fileBytes, double maxExpansion);
};
