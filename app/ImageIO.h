// The program's image files: JPEG and TIFF in three-channel RGB, 8 or 16
// bits per channel, with their resolution, colour profile, orientation,
// compression and XMP metadata.
#pragma once

#include "app/ImageIOException.h"
#include "app/XmpPacket.h"
#include "image/BFImageBuffer.h"
#include "platform/FileIdentity.h"
#include "platform/FileLocation.h"

#include <QObject>
#include <QPair>
#include <QString>
#include <QVector>

#include <boost/shared_array.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <utility>
#include <vector>

class FilterParameters;
class QIODevice;
class QSize;
class ReplacementFile;
class RowGate;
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
    // reads 1). Orientation and resolution are the container's (TIFF tags;
    // a JPEG's JFIF header and EXIF block), else the XMP packet's; xmp is
    // the file's own packet as stored. A packet past the limits of
    // DecodeLimits::checkXmp (deeper, wider or larger than any camera or
    // editor writes) fails the load with its reason before the XMP library
    // reads it; a JPEG's extended part past them is not read, as one that
    // is damaged, nor one the library cannot read or that is not what its
    // name says, and what it states of what a save states is noted for
    // save (see XmpStatedProperties). Nothing of an earlier load survives:
    // XMP, colour profile and resolution are those of this file or the
    // defaults. A file that cannot be opened is retried for
    // decoderRetryMilliseconds before ImageIOException::readFailure. After
    // a failure the fields are unspecified; callers discard the object.
    //
    // Only a regular file is read (links followed); a named pipe or a
    // device is refused at once, never waited on. The file's folder is
    // opened once and the file read in it; it must be the same at the end
    // of the load as when it was opened, else the load fails with
    // ImageIOException::changedMeanwhile. Where it was found and what it
    // was are kept for save.
    //
    // A file that the walk of a folder found (a valid found) is read in
    // the folder the walk opened, by the name it found there, not by its
    // path looked up again; and only while path still leads to that
    // folder: else the load fails with
    // ImageIOException::folderChangedMeanwhile (the folder was moved,
    // replaced or mounted over since; folderDeletedMeanwhile where it was
    // deleted), and no other file is read in its place. A released found (FileLocation::released) is read in the
    // folder path leads to, which must be the one the walk found.
    void load(const QString &path, const FileLocation &found = FileLocation());

    // The size of the image at path as load would turn it upright, read
    // from its header without decoding any pixel. Throws ImageIOException
    // (code 0 for another format, readFailure when the file cannot be
    // opened, code 3 when the header cannot be read). A valid found is
    // read as load reads it.
    static QSize readImageSize(const QString &path, const FileLocation &found = FileLocation());
    // Refuses, before anything is rendered, an output that a file of
    // outputPath's format cannot hold or that the program could not open
    // again: sides below 1 pixel, JPEG sides above 65500, sides above
    // DecodeLimits::maxSide, more than DecodeLimits::maxPixels pixels.
    // Throws ImageIOException with a message that names the size and the
    // limit.
    static void checkOutputSize(const QString &outputPath, double width, double height);
    // The limit an output of that size passes ("JPEG files are at most 65500
    // pixels wide and high"), without the size; empty when none.
    static QString outputSizeLimit(const QString &outputPath, double width, double height);
    // The longest side that checkOutputSize lets a file of outputPath's
    // format have.
    static double maxOutputSide(const QString &outputPath);

    // Writes image (outputImage when image is empty) to outputPath with this
    // object's resolution, colour profile, orientation, TIFF compression (1
    // stays uncompressed, 8 ZIP, anything else LZW) and XMP, and with the
    // metadata blocks of the file at inputPath when that exists and has the
    // same format (a JPEG's EXIF block byte for byte but for the pixel
    // size, the orientation and a chosen resolution). The packet written is
    // xmp with xmp:CreatorTool set to the maker and application names,
    // tiff:Orientation to orientation, the EXIF pixel size (when the packet
    // states one) to the image's and, when parameters hold the resized
    // resolution 'SSrr', tiff:XResolution and tiff:YResolution to it (as
    // "value x 10000/10000") with tiff:ResolutionUnit 2; the container states
    // the same resolution. XMP that the save keeps unread (a packet the
    // library cannot read or write within the limits, a JPEG's extended
    // part that load passed over) is carried byte for byte where it states
    // none of these, else written anew without them (see prepareXmp); a
    // pixel size stated there that is not the image's, where no packet the
    // save writes can state the new one, fails the save with the reason.
    // quality is the JPEG quality 0..1. inputPath and outputPath may be the
    // same file.
    //
    // The file is written where nobody sees it (ReplacementFile) and put in
    // place of outputPath only when every write, the metadata included, and
    // the flush to the disk succeeded: a failed save throws, leaves
    // outputPath as it was and no temporary file behind. Changes no field
    // of this object.
    //
    // When outputPath is the file this object loaded, it is replaced only
    // if it is still that file as it was read (same device, inode, size
    // and modification time, checked right before the replacement); else
    // the save fails with ImageIOException::changedMeanwhile and the other
    // program's file stays (the file this object saved there counts as
    // the one read for a later save). Both its metadata and the new file
    // go to the folder the load opened, never to where the path may lead
    // by now; and if the path no longer leads to that folder when the new
    // file is to take the old one's place, the save fails with
    // ImageIOException::folderChangedMeanwhile and nothing is changed
    // (folderDeletedMeanwhile when the folder was deleted meanwhile; and
    // stoppedBeforeSaved when the run was asked to stop meanwhile). A
    // link at outputPath is saved through; a file the user may not write
    // fails with "Permission denied", as does one reached through a link
    // that another user may change (see ReplacementFile for what the new
    // file keeps of the old).
    //
    // With a row gate the image is still being rendered on other threads:
    // every row is read only once the gate has released it, so that
    // encoding goes on beside the render, and the save fails (as above)
    // when the gate fails.
    //
    // A caller that opened the output's folder before the work began (a
    // valid outputFolder, FileLocation::of(outputPath) then) has the new
    // file written there: a folder deleted or moved since is told as such,
    // not as a path that leads nowhere.
    void save(const QString &inputPath, const QString &outputPath,
              const FilterParameters &parameters, boost::shared_ptr<BFImageBuffer> image,
              float quality, const RowGate *rowGate = nullptr, const FileLocation &outputFolder = FileLocation());

    // The output buffer of the stand-alone host: with an empty rect the
    // existing buffer, or a new one over image's bounds when there is none;
    // with a non-empty rect always a new buffer over rect. Same bytes per
    // sample and samples per pixel as image, which must exist.
    boost::shared_ptr<BFImageBuffer> ensureOutputImage(const Rect &rect);

    // The file the last successful load read, as it was then (unknown
    // before one).
    const FileIdentity &loadedIdentity() const { return m_loadedIdentity; }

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
    // The file that will replace the one at target, not yet created. Tests
    // put a failing one here to play a full or broken disk.
    virtual std::unique_ptr<ReplacementFile> openOutputFile(const FileLocation &target);

private:
    // A property's namespace and local name.
    using XmpName = std::pair<const char *, const char *>;

    void applyOrientation();
    // The packet save writes, serialised for the container: when a JPEG's
    // standard marker cannot hold it, the marker names an extended part
    // that holds all of it. It is one that load would read again, within
    // the limits of DecodeLimits::checkXmp: xmp with the save's changes,
    // else with only those that replace what it states; else, for a packet
    // read with an extended part, the standard packet with the save's
    // changes beside the part (prepareXmpBesidePart); else the packet as
    // the loaded file held it (with the extended part it names, see
    // packetAsHeld). A packet the library could not read is also kept as
    // held (packetAsHeld), as long as xmp stays empty. source is the
    // container of the file whose metadata settings carries (none when
    // there is no such file); of its markers, the pieces of the extended
    // part that load read go, unless the part is kept. A part load passed
    // over unread that states some of what the save states is written
    // anew without it (keptPartWithout), and the packet written
    // into the standard marker names it in place of the old one, whose
    // pieces go; a pixel size it states is stated in the packet.
    void prepareXmp(EncodeSettings &settings, int container, int source, const FilterParameters &parameters) const;
    // The save's changes in meta: the creator tool, the orientation, the
    // resolution when parameters choose one, and, with statesSize (the
    // packet read states one), the pixel size of settings' image. Returns
    // what it set, and adds to added what meta did not hold before and may
    // be left out again (all but the size). namesStated lists every name
    // it may set.
    static const std::vector<XmpName> &namesStated();
    std::vector<XmpName> stateSave(XmpPacket &meta, const EncodeSettings &settings, const FilterParameters &parameters,
                                   bool statesSize, std::vector<XmpName> &added) const;
    // A packet read with an extended part that, merged, cannot be written
    // within the limits: the standard packet as the file held it, with the
    // save's changes, in its marker beside the part, which stays byte for
    // byte where it states none of what the save states, else is written
    // anew without it (by the library, else byte for byte but for what it
    // states); in a TIFF the standard packet alone. False when the
    // standard packet cannot hold the changes within its marker and the
    // limits, or the part cannot be written anew.
    bool prepareXmpBesidePart(EncodeSettings &settings, int container, int source,
                              const FilterParameters &parameters, bool statesSize) const;
    // meta serialised for the container into settings, in the first form
    // that is read again; false (settings then unspecified) when none is.
    static bool serializeXmp(const XmpPacket &meta, int container, EncodeSettings &settings);
    // meta into packet in the first form that a JPEG's standard marker
    // holds and that is read again; false when none is.
    static bool serializeStandardXmp(const XmpPacket &meta, QByteArray &packet);
    // meta, serialised compact without formatting as plainMeta, into a
    // JPEG's extended part; false when it is not read again.
    static bool serializeExtendedXmp(const XmpPacket &meta, const QByteArray &plainMeta, EncodeSettings &settings);
    // A JPEG's standard packet that names an extended part holding text.
    static void pointToExtendedXmp(const QByteArray &text, EncodeSettings &settings);
    // The part a save writes in place of the one load passed over: that
    // part, carried in markers, without what it states of stated
    // (XmpStatedProperties::without), and its GUID. Empty when it states
    // none of it or markers do not carry it whole.
    std::pair<QByteArray, QByteArray> keptPartWithout(const std::vector<XmpName> &stated,
                                                      const QVector<QPair<int, QByteArray>> &markers) const;
    // The loaded file's packet as it held it, for a save that cannot write
    // it anew with the library: without what it states of stated, and
    // without a pixel size that is not settings' image's, every other byte
    // as it was; for a JPEG saved as a JPEG, the extended part it names
    // goes into settings written anew without those too, where it states
    // some of them, the packet naming it by its new name.
    QByteArray packetAsHeld(EncodeSettings &settings, int container, int source,
                            const std::vector<XmpName> &stated) const;

    // What load makes of a JPEG's extended part.
    struct ExtendedPart
    {
        // The GUID of the part read with the standard packet, and what the
        // part states (namespace, prefixed name); empty when none was.
        QByteArray read;
        std::vector<std::pair<QByteArray, QByteArray>> readProperties;
        // The GUID of a part passed over (past a limit, not what its name
        // says, or one the library cannot read or merge), and what it
        // states of namesStated; empty when none was.
        QByteArray kept;
        std::vector<XmpName> keptStates;
    };
    // The extended part of a JPEG that packet (its standard packet) names,
    // when pieces make that part whole and it is what its name says: it is
    // read when it is within the limits of DecodeLimits::checkXmp
    // (measured before the library reads it) and the XMP library can read
    // it, packet then being the two merged, without the name; else packet
    // stays as it is. One passed over, whole but for its digest, is
    // scanned for namesStated.
    static ExtendedPart readExtendedXmp(XmpPacket &packet, const QVector<QByteArray> &pieces);

    // The loaded file's packet as the file held it, and whether the library
    // could parse it: one it could not is carried as it is rather than
    // lost, as long as xmp stays empty.
    QByteArray m_loadedXmp;
    bool m_loadedXmpParsed = true;
    // The GUID of the extended part read with the packet, and what the
    // part states; empty when none was.
    QByteArray m_loadedExtension;
    std::vector<std::pair<QByteArray, QByteArray>> m_loadedExtensionProperties;
    // The GUID of the extended part passed over, and what it states of
    // namesStated; empty when none was.
    QByteArray m_keptExtension;
    std::vector<XmpName> m_keptExtensionStates;
    // The path load read, where it found the file, and the file.
    QString m_loadedPath;
    FileLocation m_loadedLocation;
    FileIdentity m_loadedIdentity;
};
