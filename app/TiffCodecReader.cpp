// Decoding a TIFF's picture with libtiff.
#include "app/TiffCodec.h"

#include "app/DecodeLimits.h"
#include "app/TiffCodecInternal.h"
#include "image/Allocation.h"

#include <array>
#include <cmath>
#include <cstring>

#include <sys/stat.h>

using namespace TiffCodecDetail;

namespace {

// (v * 32768 + 32767) / 65535 for every 16-bit value: 0, 65534 and 65535
// become 0, 32767 and 32768. In 64 bits, since v * 32768 passes 2^31.
const std::array<unsigned short, 65536> &sixteenBitScale()
{
    // Built once, on the first 16-bit run; C++ makes the initialisation of a local static safe
    // between threads, and later calls only return the reference.
    static const std::array<unsigned short, 65536> table = [] {
        std::array<unsigned short, 65536> t{};
        for (std::uint64_t v = 0; v < 65536; ++v)
            t[v] = static_cast<unsigned short>((v * 32768 + 32767) / 65535);
        return t;
    }();
    return table;
}

// Copies n pixels of channels samples each from a decoded run (srcStep
// samples apart) into the image row (3 samples apart), starting at the
// image's channel firstChannel.
void storeRun(const unsigned char *src, int srcStep, int channels, unsigned char *dstRow,
              int firstChannel, int n, int bytesPerSample)
{
    if (bytesPerSample == 1) {
        // Interleaved 8-bit pixels already lie as the image row wants them, so the run is copied
        // whole. A single plane has to be spread out sample by sample below.
        if (channels == 3 && srcStep == 3) {
            std::memcpy(dstRow, src, std::size_t(n) * 3);
            return;
        }
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < channels; ++c)
                dstRow[x * 3 + firstChannel + c] = src[x * srcStep + c];
        return;
    }
    const auto &scale = sixteenBitScale();
    auto *dst = reinterpret_cast<unsigned short *>(dstRow);
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < channels; ++c) {
            unsigned short v;
            // The source is a plain byte buffer, so the sample is copied out instead of being read
            // through a cast pointer. libtiff has already put it in the machine's byte order.
            std::memcpy(&v, src + (std::size_t(x) * srcStep + c) * 2, 2);
            // For plane 2 (firstChannel 2, one channel), pixel 4 lands at sample 4 * 3 + 2 = 14 of
            // the row.
            dst[x * 3 + firstChannel + c] = scale[v];
        }
}

// The most decoded bytes one byte of the file may stand for under this compression. decode hands
// it to DecodeLimits::check together with the file's size, so a value set too low would count
// against genuine, highly compressible pictures.
double maxExpansion(int compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1.0;
    case COMPRESSION_PACKBITS:
        return 64.0; // two bytes give at most 128
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 2048.0; // deflate stops near 1032, 12-bit LZW near 1400
    default:
        return 4096.0;
    }
}

// Decodes one scanline at a time into a single line buffer and lets storeRun place it. The plane
// loop is the outer one so that rows are asked for in ascending order within a plane: libtiff
// cannot jump about inside a compressed strip.
void readStrips(TIFF *tif, BFImageBuffer &image, bool planar, const Messages &messages)
{
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    const int channels = planar ? 1 : 3;
    const std::int64_t needed = std::int64_t(width) * channels * image.bytesPerSample;
    const std::int64_t lineBytes = std::int64_t(TIFFScanlineSize64(tif));
    // storeRun reads needed bytes from the line whatever libtiff delivers, so a shorter line would
    // be read past its end. A 16-bit row of 1000 pixels needs 6000 bytes interleaved, 2000 as one
    // plane.
    if (lineBytes < needed)
        throw ImageIOException(3);
    auto line = allocateArray<unsigned char>(std::size_t(lineBytes));
    for (int plane = 0; plane < (planar ? 3 : 1); ++plane)
        for (int y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif, line.get(), std::uint32_t(y), std::uint16_t(plane)) < 0)
                throwUnreadable(messages);
            // plane serves as the first channel: 0 for interleaved data, and 0, 1, 2 in turn for
            // separate planes.
            storeRun(line.get(), channels, channels, image.rowAddress(y), plane, width,
                     image.bytesPerSample);
        }
}

void readTiles(TIFF *tif, BFImageBuffer &image, bool planar, const Messages &messages)
{
    std::uint32_t tileWidth = 0, tileHeight = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) ||
        !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 || tileHeight == 0)
        throw ImageIOException(3);
    const int channels = planar ? 1 : 3;
    const std::int64_t tileBytes = std::int64_t(TIFFTileSize64(tif));
    const std::int64_t needed =
        std::int64_t(tileWidth) * tileHeight * channels * image.bytesPerSample;
    // The upper limit is applied by hand because this buffer is allocated here, where the cap set
    // in libtiff's options does not reach.
    if (tileBytes < needed || tileBytes > maxLibraryAllocation)
        throw ImageIOException(3);
    auto tile = allocateArray<unsigned char>(std::size_t(tileBytes));
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    // The stride is that of the full tile: libtiff delivers edge tiles at full size, padding
    // included.
    const std::size_t tileRowBytes = std::size_t(tileWidth) * channels * image.bytesPerSample;
    for (int plane = 0; plane < (planar ? 3 : 1); ++plane)
        for (std::int64_t ty = 0; ty < height; ty += tileHeight)
            for (std::int64_t tx = 0; tx < width; tx += tileWidth) {
                if (TIFFReadTile(tif, tile.get(), std::uint32_t(tx), std::uint32_t(ty), 0,
                                 std::uint16_t(plane)) < 0)
                    throwUnreadable(messages);
                const int rows = int(std::min<std::int64_t>(tileHeight, height - ty));
                // Cuts off the padding: with a width of 1000 and tiles of 256, the last tile
                // starts at 768 and gives 232 columns.
                const int cols = int(std::min<std::int64_t>(tileWidth, width - tx));
                for (int r = 0; r < rows; ++r)
                    storeRun(tile.get() + std::size_t(r) * tileRowBytes, channels, channels,
                             image.pixelAddress(int(tx), int(ty) + r), plane, cols,
                             image.bytesPerSample);
            }
}

} // namespace

DecodedImage TiffCodec::decode(int file)
{
    // Declared before the handle so that it is destroyed after it: libtiff keeps a pointer to
    // messages and may still report an error while closing.
    Messages messages;
    Handle handle(openForReading(file, messages));
    TIFF *tif = handle.get();
    if (!tif)
        throwUnreadable(messages);

    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE, photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        throwUnreadable(messages);
    // An absent tag yields the TIFF default, which is 1 for both samples and bits, so a file
    // without these tags is refused below.
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;

    // The order of these tests decides the code: a one-sample, 1-bit image answers 4, not 5.
    if (samples != 3 || !hasPhotometric ||
        (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_YCBCR))
        throw ImageIOException(4);
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT)
        throw ImageIOException(5);
    if (!TIFFIsCODECConfigured(compression))
        throw ImageIOException(6);
    // The colour mode must be set before readStrips or readTiles asks for sizes, because it
    // changes the line and tile sizes libtiff reports.
    if (photometric == PHOTOMETRIC_YCBCR) {
        // Only JPEG compressed YCbCr has a converter in libtiff.
        if (compression != COMPRESSION_JPEG ||
            !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            throw ImageIOException(4);
    }

    const int bytesPerSample = bits / 8;
    struct stat fileStatus;
    const std::int64_t fileBytes = ::fstat(file, &fileStatus) == 0 ? std::int64_t(fileStatus.st_size) : 0;
    DecodeLimits::check(width, height, std::int64_t(width) * height * 3 * bytesPerSample,
                        fileBytes, maxExpansion(compression));

    DecodedImage out;
    out.compression = compression;
    out.bitsPerSample = bits;

    std::uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation))
        out.orientation = orientation;

    float xres = 0.0f, yres = 0.0f;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // Both axes must be usable; otherwise neither dpi field is set.
    if (unit != RESUNIT_NONE && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && std::isfinite(xres) && xres > 0 &&
        std::isfinite(yres) && yres > 0) {
        // Pixels per centimetre become pixels per inch: 118.11 gives about 300.
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        out.dpiX = double(xres) * scale;
        out.dpiY = double(yres) * scale;
    }

    std::uint32_t iccLength = 0;
    void *icc = nullptr;
    // The bytes belong to libtiff and go when the handle closes, so QByteArray takes a copy.
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
        out.iccProfile = QByteArray(static_cast<const char *>(icc), int(iccLength));
    // Tag 700 may be of any size: a packet larger than any photo holds is
    // refused before it is copied.
    std::uint32_t xmpLength = 0;
    void *xmp = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmpLength, &xmp) && xmp && xmpLength > 0) {
        DecodeLimits::checkXmpSize(xmpLength);
        out.xmpPacket = QByteArray(static_cast<const char *>(xmp), int(xmpLength));
    }

    out.pixels.reset(new BFImageBuffer(Rect(0, 0, int(width), int(height)), bytesPerSample, 3));
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    // libtiff refuses scanline reads on a tiled image, hence the two readers.
    if (TIFFIsTiled(tif))
        readTiles(tif, *out.pixels, separate, messages);
    else
        readStrips(tif, *out.pixels, separate, messages);
    return out;
}
