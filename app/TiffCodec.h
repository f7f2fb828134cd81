// Reading and writing TIFF files with libtiff.
#pragma once

#include "app/ImageCodecRecords.h"

#include <QString>

class QIODevice;

// Every failure is an ImageIOException (std::bad_alloc when the pixel buffer
// cannot be had); libtiff's messages never reach the terminal.
class TiffCodec
{
public:
    // Decodes the first image of the file into RGB with 8 or 16 bits per
    // sample, strips or tiles, samples interleaved or in planes. Fails with
    // code 4 unless the image has exactly three RGB samples per pixel (JPEG
    // compressed YCbCr is converted), code 5 for samples other than unsigned
    // 8 or 16 bits, code 6 for a compression this libtiff cannot decode,
    // code 3 for a damaged or cut-off file, and as DecodeLimits::checkXmpSize
    // says for an XMP packet larger than any photo holds. Reads the open
    // regular file from its start; file stays open.
    static DecodedImage decode(int file);

    // The size and orientation tag of the first image, read from its
    // directory in the open regular file without decoding any pixel. Fails
    // with code 3 when the directory cannot be read.
    static void readHeader(int file, int &width, int &height, int &orientation);

    // The descriptive text tags and the IPTC block that a rewritten file
    // keeps, from the open regular file; empty when it cannot be read.
    static CarriedMetadata readCarriedMetadata(int file);

    // Whether a resolution can be stored (any positive finite value).
    static bool acceptsResolution(double dpi);

    // Writes settings.pixels to device: interleaved RGB strips, 8 or 16 bits
    // as the buffer holds them, the given compression (LZW and ZIP with the
    // horizontal predictor), orientation, resolution in pixels per inch,
    // colour profile, carried tags and XMP packet. BigTIFF when the pixels
    // alone pass what a classic TIFF can address. Fails with
    // ImageIOException::writeFailure and a detail.
    static void encode(QIODevice &device, const EncodeSettings &settings);
};
