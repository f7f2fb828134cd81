// Reading and writing JPEG files with libjpeg.
#pragma once

#include "app/ImageCodecRecords.h"

#include <QByteArray>

class QIODevice;

// Every failure is an ImageIOException (std::bad_alloc when the pixel buffer
// cannot be had); a damaged file never yields a picture with a grey
// remainder, and libjpeg never prints to the terminal.
class JpegCodec
{
public:
    // Decodes a whole file held in memory into 8-bit RGB. Fails with code 4
    // unless the file holds three colour components (YCbCr or RGB), code 5
    // for a sample precision other than 8 bits, code 3 for damaged or cut-off
    // data and for a declared size that the file's bytes cannot hold.
    static DecodedImage decode(const QByteArray &file);

    // The application and comment markers that a rewritten file keeps: all
    // APPn and COM markers except JFIF/JFXX (APP0), the colour profile and
    // multi-picture index (APP2) and Adobe (APP14), which the encoder writes
    // afresh or which would point at data that is not copied. Empty when the
    // file cannot be read.
    static QVector<QPair<int, QByteArray>> readCarriedMarkers(const QByteArray &file);

    // Whether a resolution can be stored (JFIF holds whole pixels per inch,
    // 1 to 65535).
    static bool acceptsResolution(double dpi);

    // Writes settings.pixels to device as baseline JPEG (4:2:0, optimised
    // Huffman tables) with a JFIF header at the given resolution, the carried
    // markers and the colour profile. Fails with code 7 and a detail.
    static void encode(QIODevice &device, const EncodeSettings &settings);
};
