// The image resources an image editor keeps in a JPEG's APP13 marker
// ("Photoshop 3.0\0", then resources of "8BIM" and a few other
// signatures): the IPTC record, a thumbnail, and the resolution the photo
// is printed at, which readers take beside the JFIF header's and the EXIF
// block's. Changed in place, every other byte as the editor wrote it.
#pragma once

#include <QByteArray>
#include <QVector>

// Whether app13 starts like a marker of image resources: with the
// signature, or with that of an earlier version ("Adobe_Photoshop2.5:",
// its resources 27 bytes in).
bool isPhotoshopResources(const QByteArray &app13);
// Whether app13 continues the resources of a marker of them right before
// it: an editor splits resources longer than one marker holds over
// markers right after each other, each opening with the signature
// ("Photoshop 3.0\0" alone), and readers join them, the signature of each
// but the first left out.
bool continuesPhotoshopResources(const QByteArray &app13);

// The resolution records (resource 0x03ED) of the resources that app13s
// (markers right after each other: the first one's, then those that
// continue it) hold, found as readers find them: across the markers, a
// record that a split cuts in two too. Each states dpiX and dpiY pixels
// per inch (16.16 fixed point; the units it displays them in stay) as far
// as it is long enough for readers to take them: the horizontal one from
// its first 4 bytes, the vertical one from bytes 8 to 11. Anything
// malformed or absent is left alone. True when a record was written.
bool updatePhotoshopResolution(QVector<QByteArray> &app13s, double dpiX, double dpiY);
