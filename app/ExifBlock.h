// The EXIF block of a JPEG (the payload of its APP1 marker: "Exif\0\0" and
// a TIFF structure): what the program reads from it, and the few values an
// enlargement changes, updated in place so that everything else stays
// byte for byte as the camera wrote it (maker notes point into the block by
// offset and survive only that way).
#pragma once

#include <QByteArray>

// Anything malformed or absent is left alone: the functions below read
// nothing from it and change nothing in it.

// Whether app1 starts like an EXIF block.
bool isExifBlock(const QByteArray &app1);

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

// PixelXDimension and PixelYDimension of the EXIF directory become width
// and height (a SHORT that cannot hold the value becomes a LONG; the value
// field holds either; a signed LONG stays one). True when a dimension was
// written.
bool updateExifDimensions(QByteArray &app1, int width, int height);
// IFD0's Orientation becomes orientation (1 to 8). True when written.
bool updateExifOrientation(QByteArray &app1, int orientation);
// IFD0's XResolution and YResolution become dpiX and dpiY, as whole
// numbers over 1 where they are whole, else in ten-thousandths, and a
// ResolutionUnit present becomes 2 (inches). True when both were written.
bool updateExifResolution(QByteArray &app1, double dpiX, double dpiY);
