// Reading and writing JPEG files with libjpeg.
#pragma once

#include "app/ImageCodecRecords.h"

#include <QByteArray>
#include <QString>

class QIODevice;

// Every failure is an ImageIOException (std::bad_alloc when the pixel buffer
// cannot be had); a damaged file never yields a picture with a grey
// remainder, and libjpeg never prints to the terminal.
class JpegCodec
{
public:
    // Decodes a whole file held in memory into 8-bit RGB, with its colour
    // profile, resolution (JFIF, else EXIF), EXIF orientation, standard
    // XMP packet and pieces of extended XMP. Fails with code 4
    // unless the file holds three colour components (YCbCr or RGB), code 5
    // for a sample precision other than 8 bits, code 3 for damaged or cut-off
    // data and for a declared size that the file's bytes cannot hold.
    static DecodedImage decode(const QByteArray &file);

    // The size the frame header states, and the EXIF orientation, read from
    // the start of the open regular file without decoding any pixel; file
    // stays open. Fails with code 3 when the header cannot be read.
    static void readHeader(int file, int &width, int &height, int &orientation);

    // The application and comment markers that a rewritten file keeps: all
    // APPn and COM markers except JFIF/JFXX (APP0), the colour profile and
    // multi-picture index (APP2), Adobe (APP14) and the standard XMP packet,
    // which the encoder writes afresh or which would point at data that is
    // not copied. Empty when the file cannot be read.
    static QVector<QPair<int, QByteArray>> readCarriedMarkers(const QByteArray &file);

    // The GUID of the extended XMP part that a marker (code, payload) is a
    // piece of; empty when it is none.
    static QByteArray extendedXmpGuidOf(const QPair<int, QByteArray> &marker);
    // The piece of extended XMP that a marker holds (its payload after the
    // signature, see ExtendedXmp.h); empty when it holds none.
    static QByteArray extendedXmpPieceOf(const QPair<int, QByteArray> &marker);

    // The first EXIF block among markers (in the order of the file), joined
    // with the markers right after it that continue it (see ExifBlock.h);
    // empty when there is none.
    static QByteArray exifBlockOf(const QVector<QPair<int, QByteArray>> &markers);

    // The longest side libjpeg writes (its JPEG_MAX_DIMENSION).
    static constexpr int maxSide = 65500;
    // The longest XMP packet a standard XMP marker holds.
    static constexpr int maxStandardXmp = 65533 - 29;

    // Whether a resolution can be stored (JFIF holds whole pixels per inch,
    // 1 to 65535).
    static bool acceptsResolution(double dpi);

    // Writes settings.pixels to device as baseline JPEG (4:2:0, standard
    // Huffman tables) with a JFIF header at the given resolution, the carried
    // markers, the XMP packet (after the EXIF block) and the colour profile.
    // A carried EXIF block states the new pixel size and orientation, and
    // the resolution when it was chosen. Fails with ImageIOException::
    // writeFailure and a detail.
    // Large images are coded in bands of rows on the global thread pool's
    // threads and joined with restart markers; the decoded pixels are those
    // of one stream. Without a global pool (after the application has been
    // shut down) they are coded as one stream.
    static void encode(QIODevice &device, const EncodeSettings &settings);
    // The same with bands of segmentRows rows (rounded down to whole 16-row
    // block rows); 0, or a band as high as the image, writes one stream.
    static void encode(QIODevice &device, const EncodeSettings &settings, int segmentRows);
};
