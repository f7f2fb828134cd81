// Records passed between ImageIO and the JPEG and TIFF codecs.
#pragma once

#include "app/ExifDirectories.h"
#include "image/BFImageBuffer.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

#include <boost/shared_ptr.hpp>

// A decoded file: its pixels and what the container says about them.
struct DecodedImage
{
    // (0, 0, width, height), 3 samples per pixel in red, green, blue order;
    // 1 byte per sample, or 2 on the program's 0..32768 scale.
    boost::shared_ptr<BFImageBuffer> pixels;
    // Pixels per inch; 0 when the file states no physical resolution.
    double dpiX = 0.0;
    double dpiY = 0.0;
    // The embedded colour profile; empty when there is none.
    QByteArray iccProfile;
    // TIFF tag 259 (Compression); 0 for JPEG files.
    int compression = 0;
    // The container's own orientation: TIFF tag 274, or the Orientation of
    // a JPEG's EXIF block; 0 when the file states none.
    int orientation = 0;
    // The file's own XMP packet as it is stored (a JPEG's standard XMP
    // marker without its name, TIFF tag 700); empty when there is none.
    QByteArray xmpPacket;
    // JPEG: the pieces of extended XMP in the order of the file, each a
    // marker's payload after its signature (see ExtendedXmp.h).
    QVector<QByteArray> extendedXmp;
    // Bits per sample of the file: 8 or 16.
    int bitsPerSample = 8;
};

// Metadata of the original file that is carried into the file replacing it,
// read before anything is written.
struct CarriedMetadata
{
    // JPEG: application and comment markers (code, payload) in file order,
    // without those the encoder writes itself (JFIF, colour profile, Adobe,
    // the standard XMP packet).
    QVector<QPair<int, QByteArray>> jpegMarkers;
    // TIFF: descriptive text tags (tag, text without the terminating zero).
    QVector<QPair<int, QByteArray>> tiffTextTags;
    // TIFF: the IPTC block (tag 33723), empty when none.
    QByteArray tiffIptc;
    // TIFF: the baseline and colour fields of a TIFF original that still
    // describe the enlarged image; each empty (or 0) when the original
    // does not state it.
    int tiffFillOrder = 0;                        // 266
    QVector<quint16> tiffPageNumber;              // 297: page, pages
    QVector<float> tiffPosition;                  // 286, 287 in inches
    QVector<float> tiffWhitePoint;                // 318: x, y
    QVector<float> tiffPrimaryChromaticities;     // 319: red, green, blue x, y
    QVector<float> tiffReferenceBlackWhite;       // 532, of an RGB original
    // 301: red, green and blue tables of 2^bits entries each, for samples
    // of tiffTransferBits bits.
    QVector<quint16> tiffTransferFunction;
    int tiffTransferBits = 0;
    // The EXIF and GPS directories of a TIFF original, or of a JPEG
    // original saved as TIFF: a TIFF file gets them after its image, a JPEG
    // without a carried EXIF block gets them in a new one.
    ExifDirectories exif;
};

class RowGate;

// What an encoder writes.
struct EncodeSettings
{
    // 3 or more samples per pixel (the first three are red, green, blue),
    // 1 or 2 bytes per sample.
    const BFImageBuffer *pixels = nullptr;
    double dpiX = 72.0;
    double dpiY = 72.0;
    QByteArray iccProfile;
    // TIFF tag 259 value to write: 1 (none), 5 (LZW) or 8 (ZIP).
    int tiffCompression = 1;
    // Orientation tag value (1 to 8).
    int orientation = 1;
    // JPEG quality 0..1.
    float quality = 0.9f;
    // The resolution was chosen for this file: a carried EXIF block states
    // it too. Otherwise the EXIF block keeps its own.
    bool resolutionChosen = false;
    CarriedMetadata carried;
    // The XMP packet to write, serialised with its wrapper; none when empty.
    QByteArray xmpPacket;
    // JPEG only: the part of the metadata that did not fit the standard
    // packet, written as extended XMP with the GUID (32 hexadecimal digits)
    // that the standard packet names; empty when all of it fits. A carried
    // piece of a part of that GUID is not written again.
    QByteArray extendedXmp;
    QByteArray extendedXmpGuid;
    // When set, the pixels are still being rendered: each row is waited for
    // before it is read, and the write fails when the render does.
    const RowGate *rowGate = nullptr;
};
