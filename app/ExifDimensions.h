// Updates the pixel dimensions that a camera's EXIF block states, so that an
// enlarged file does not carry its original's size.
#pragma once

#include <QByteArray>

// app1 is the payload of a JPEG APP1 marker. When it is an EXIF block whose
// EXIF directory holds PixelXDimension and PixelYDimension, they become width
// and height in place (a SHORT that cannot hold the value becomes a LONG; the
// value field holds either). Anything malformed or absent is left alone.
// Returns true when a dimension was written.
bool updateExifDimensions(QByteArray &app1, int width, int height);
