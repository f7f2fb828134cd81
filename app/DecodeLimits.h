// Limits that keep a decoder from acting on sizes no real file can have.
#pragma once

#include "app/XmpShape.h"

#include <QByteArray>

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

    // An XMP packet (a TIFF's tag 700 may be of any size; a JPEG's marker
    // holds up to 64 KB) is measured before the XMP library reads it
    // (XmpShape): what cameras and editors write stays far within these
    // (nesting below 30 levels; a few MB at most, with a history of
    // thousands of steps of a few fields each, some 600 fields of settings
    // in one description, a few dozen namespaces), and what the library
    // spends on a packet within them, read and written back, stays within
    // a few hundred MB and a few seconds, its stack far from full
    // (XmpLoadSaveBench holds the figures of the worst packets).
    static constexpr std::int64_t maxXmpBytes = std::int64_t(16) << 20;
    static constexpr std::int64_t maxXmpDepth = 100;
    // Elements, attributes and pieces of text.
    static constexpr std::int64_t maxXmpParts = 500000;
    // Attributes and fields of one element.
    static constexpr std::int64_t maxXmpWidth = 2000;
    // Attributes and fields of all elements: each costs a look-up among its
    // element's others, so this bounds the look-ups to 50 elements as wide
    // as they may be.
    static constexpr std::int64_t maxXmpFields = 100000;
    static constexpr std::int64_t maxXmpNamespaces = 1000;

    // The limits above as the shape a packet is measured against.
    static XmpShape xmpLimits();
    // Throws ImageIOException naming the limit the packet passes ("The XMP
    // metadata is nested more than 100 levels deep."); nothing when it is
    // within them.
    static void checkXmp(const QByteArray &packet);
    // Whether checkXmp takes the packet.
    static bool xmpWithinLimits(const QByteArray &packet);
    // The same for the size alone, before the packet is read.
    static void checkXmpSize(std::int64_t bytes);
};
