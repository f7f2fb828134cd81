// The image resources an image editor keeps in a JPEG's APP13 marker
// ("Photoshop 3.0\0", then resources of "8BIM" and a few other
// signatures): the IPTC record, a thumbnail, and the resolution the photo
// is printed at, which readers take beside the JFIF header's and the EXIF
// block's. Changed in place, every other byte as the editor wrote it.
#pragma once

#include <QByteArray>

// Whether app13 starts like a marker of image resources.
bool isPhotoshopResources(const QByteArray &app13);

// The resolution record (resource 0x03ED) of app13 states dpiX and dpiY
// pixels per inch (16.16 fixed point; the units it displays them in stay).
// Anything malformed or absent is left alone. True when a record was
// written.
bool updatePhotoshopResolution(QByteArray &app13, double dpiX, double dpiY);
