// The EXIF block of a JPEG (the payload of its APP1 marker: "Exif\0\0" and
// a TIFF structure): what the program reads from it, and the few values an
// enlargement changes, updated in place so that everything else stays
// byte for byte as the camera wrote it (maker notes point into the block by
// offset and survive only that way).
#pragma once

#include <QByteArray>
#include <QVector>

// Anything malformed or absent is left alone: the functions below read
// nothing from it and change nothing in it.

// Whether app1 starts like an EXIF block.
bool isExifBlock(const QByteArray &app1);

// An EXIF block larger than one JPEG marker holds (64 KB) is written, by
// exiftool among others, as consecutive APP1 markers that each begin with
// "Exif\0\0": the first holds the start of the TIFF structure, the others
// its continuation. Offsets in the structure count from its start across
// the markers, so its parts are only ever read, changed and written as one,
// and written back in the markers they were read from.

// Whether app1, the payload of the APP1 marker right after an EXIF block's
// first marker or one of its continuations, continues that block: it
// begins with "Exif\0\0" but not with a TIFF structure's header.
bool continuesExifBlock(const QByteArray &app1);
// The block that segments hold: the first segment whole, then each
// continuation without its "Exif\0\0".
QByteArray joinExifSegments(const QVector<QByteArray> &segments);
// The block cut back into segments of the given payload sizes (those of
// the segments it was joined from, the header of each continuation
// included); empty when the sizes do not add up to the block.
QVector<QByteArray> splitExifBlock(const QByteArray &block, const QVector<int> &sizes);

struct ExifFacts
{
    // IFD0's Orientation, 1 to 8; 0 when absent or out of range.
    int orientation = 0;
    // IFD0's XResolution and YResolution in pixels per inch (ResolutionUnit
    // 2, the default, or 3 for centimetres); 0 when not stated.
    double dpiX = 0.0;
    double dpiY = 0.0;
};
ExifFacts readExifFacts(const QByteArray &app1);

// PixelXDimension and PixelYDimension of the EXIF directory, and
// ImageWidth and ImageLength of IFD0 where a camera states them there,
// become width and height (a SHORT that cannot hold the value becomes a
// LONG; the value field holds either; a signed LONG stays one). True when
// a dimension was written.
bool updateExifDimensions(QByteArray &app1, int width, int height);
// IFD0's Orientation becomes orientation (1 to 8). True when written.
bool updateExifOrientation(QByteArray &app1, int orientation);
// IFD0's XResolution and YResolution become dpiX and dpiY, as whole
// numbers over 1 where they are whole, else in ten-thousandths, and a
// ResolutionUnit present becomes 2 (inches). True when both were written.
bool updateExifResolution(QByteArray &app1, double dpiX, double dpiY);
