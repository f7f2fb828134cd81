// The program's image files: JPEG and TIFF in three-channel RGB, 8 or 16
// bits per channel, with their resolution, colour profile, orientation,
// compression and XMP metadata.
#pragma once

#include "app/ImageIOException.h"
#include "app/XmpPacket.h"
#include "image/BFImageBuffer.h"

#include <QObject>
#include <QString>

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>

class FilterParameters;
class QIODevice;
struct EncodeSettings;

// One ImageIO belongs to one open image (the stand-alone host keeps one per
// image it shows; the batch renderer reuses one for every file). It holds the
// decoded pixels and what the file said about them, and carries all of it
// into the file it writes. Used on one thread at a time. Every failure
// throws ImageIOException, or std::bad_alloc when memory runs out.
//
// The format goes by the path's suffix alone (jpg, jpeg, tif, tiff in any
// case), for loading and saving alike.
class ImageIO : public QObject
{
    Q_OBJECT

public:
    // The loaded file's sample layout.
    enum class PixelFormat { Rgb24, Rgb48 };

    explicit ImageIO(QObject *parent = nullptr);
    ~ImageIO() override;

    // Decodes path into image and fills every other field from the file; the
    // pixels are turned upright for orientations 3, 6 and 8 (orientation then
    // reads 1). Nothing of an earlier load survives: XMP, colour profile and
    // resolution are those of this file or the defaults. A file that cannot
    // be opened is retried for decoderRetryMilliseconds before code 1. After a
    // failure the fields are unspecified; callers discard the object.
    void load(const QString &path);

    // Writes image (outputImage when image is empty) to outputPath with this
    // object's resolution, colour profile, orientation, TIFF compression (1
    // stays uncompressed, 8 ZIP, anything else LZW) and XMP, and with the
    // metadata blocks of the file at inputPath when that exists and has the
    // same format. quality is the JPEG quality 0..1. inputPath and outputPath
    // may be the same file. The file is written beside outputPath under a
    // temporary name and renamed over it only when complete: a failed save
    // leaves outputPath as it was and no temporary file behind. Changes no
    // field of this object.
    void save(const QString &inputPath, const QString &outputPath,
              const FilterParameters &parameters, boost::shared_ptr<BFImageBuffer> image,
              float quality);

    // Reads path's XMP into meta and orientation: orientation becomes 1, then
    // the packet's tiff:Orientation when it has one. False when the file
    // cannot be opened; never throws.
    bool readXmp(const QString &path, XmpPacket &meta);
    // Sets xmp:CreatorTool to the maker and application names,
    // tiff:Orientation to orientation and, when parameters hold the resized
    // resolution 'SSrr', tiff:XResolution and tiff:YResolution to it (as
    // "value x 10000/10000") with tiff:ResolutionUnit 2, then puts meta into
    // path. False when nothing was written; never throws.
    bool writeXmp(const QString &path, XmpPacket &meta, const FilterParameters &parameters);

    // The output buffer of the stand-alone host: with an empty rect the
    // existing buffer, or a new one over image's bounds when there is none;
    // with a non-empty rect always a new buffer over rect. Same bytes per
    // sample and samples per pixel as image, which must exist.
    boost::shared_ptr<BFImageBuffer> ensureOutputImage(const Rect &rect);

    boost::shared_ptr<BFImageBuffer> image;
    boost::shared_ptr<BFImageBuffer> outputImage;
    // The loaded file's name without its folder.
    QString fileName;
    // EXIF/TIFF orientation code; 1 once the pixels have been turned upright.
    int orientation = 1;
    XmpPacket xmp;
    unsigned int iccProfileSize = 0;
    boost::shared_array<unsigned char> iccProfile;
    // TIFF tag 259 of the loaded file; 0 after a JPEG, 1 after construction.
    int tiffCompression = 1;
    // Pixels per inch; the file's, or 72 when it states none.
    double dpiX = 72.0;
    double dpiY = 72.0;
    PixelFormat pixelFormat = PixelFormat::Rgb24;

    static constexpr int decoderRetryMilliseconds = 2000;

protected:
    // Where an encoder writes the file under its temporary name: a QFile
    // opened for reading and writing. Tests put a failing device here to
    // play a full disk.
    virtual std::unique_ptr<QIODevice> openOutputDevice(const QString &path);

private:
    void applyOrientation();
    void encodeToFile(int container, const QString &tempPath, const EncodeSettings &settings);
};
