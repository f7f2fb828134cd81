// A photograph's EXIF and GPS directories as entries, so that they can
// move between files: read from a TIFF file or a JPEG's EXIF block, and
// written after the image of a TIFF file or into a new EXIF block.
#pragma once

#include <QByteArray>
#include <QVector>

#include <cstdint>
#include <functional>

// One directory entry with its value as little-endian bytes, whatever the
// byte order of the file it came from.
struct TiffEntry
{
    std::uint16_t tag = 0;
    std::uint16_t type = 0;
    std::uint32_t count = 0;
    QByteArray data;
};

struct ExifDirectories
{
    // The EXIF directory without its pointer to the interoperability
    // directory, which interop holds; the GPS directory.
    QVector<TiffEntry> exif;
    QVector<TiffEntry> interop;
    QVector<TiffEntry> gps;
    // The ASCII entries of the first directory that describe the picture
    // (ImageDescription, Make, Model, DateTime, Artist, Copyright).
    QVector<TiffEntry> primaryText;

    bool isEmpty() const { return exif.isEmpty() && gps.isEmpty(); }
};

// Reads the bytes of a TIFF structure at an offset; fewer bytes (or none)
// where it ends.
using TiffReader = std::function<QByteArray(std::int64_t offset, std::int64_t size)>;

// The directories of a classic or big TIFF structure, in either byte order.
// Entries of unknown types and values larger than 16 MiB are left out;
// anything malformed gives what could be read before it.
ExifDirectories readExifDirectories(const TiffReader &read);
// The same from a JPEG's EXIF block ("Exif\0\0" and a TIFF structure).
ExifDirectories readExifDirectories(const QByteArray &exifBlock);

// The EXIF directory's PixelXDimension and PixelYDimension, where it has
// them, become width and height.
void updateExifPixelSize(ExifDirectories &directories, int width, int height);

// The bytes to place at offset base of a little-endian TIFF file (classic,
// or big with 8-byte offsets) holding the EXIF and GPS directories; the
// offsets of the two directories (0 for one left out) go to exifOffset and
// gpsOffset. base must be even.
QByteArray layOutExifDirectories(const ExifDirectories &directories, std::int64_t base, bool big,
                                 std::int64_t &exifOffset, std::int64_t &gpsOffset);

// Sets the values of the EXIF and GPS pointers (tags 34665 and 34853) in
// the first directory of the little-endian TIFF file that device holds.
// False when the file or its directory cannot be read or written or has
// no such entries.
class QIODevice;
bool pointToExifDirectories(QIODevice &device, std::int64_t exifOffset, std::int64_t gpsOffset);

// A new EXIF block (the payload of an APP1 marker) with the primary text,
// the orientation, the resolution in pixels per inch and the directories.
QByteArray makeExifBlock(const ExifDirectories &directories, int orientation, double dpiX, double dpiY);
