// Loading and saving the program's image files.
#include "app/ImageIO.h"

#include "app/DecodeLimits.h"
#include "app/ExifBlock.h"
#include "app/ImageCodecRecords.h"
#include "app/ImageIOInternal.h"
#include "app/JpegCodec.h"
#include "app/TiffCodec.h"
#include "params/FilterParameters.h"
#include "platform/FileLocation.h"
#include "platform/PathLookup.h"
#include "platform/ReplacementFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

// A path past what QFileInfo takes would be given another suffix, and
// another name: it is refused with that reason, by its whole length (a
// relative one with its working folder's name), as a run names the file.
ImageContainer containerOf(const QString &path)
{
    if (const int length = lengthPastTheLibrariesLimit(path))
        throw ImageIOException::pathTooLong(length);
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return Jpeg;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return Tiff;
    return NoContainer;
}

// An open file descriptor, closed with its owner.
class Descriptor
{
public:
    explicit Descriptor(int fd) : m_fd(fd) {}
    ~Descriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Another program may hold the file briefly (a copy still running, a
// viewer, a file moved into place); give it a moment before calling the
// file unreadable, and then say why it is. What is not a regular file
// never becomes one by waiting. The file is looked for at path, its folder
// opened (location) and the file opened in that folder; a location that is
// valid already is kept, and only the open is tried again.
int openWithRetry(const QString &path, FileLocation &location, FileIdentity *identity = nullptr)
{
    const bool fixed = location.isValid();
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (!fixed)
            location = FileLocation::of(path);
        int error = 0;
        QString notRegular;
        const int fd = location.openRegular(error, notRegular, identity);
        if (fd >= 0)
            return fd;
        if (!notRegular.isEmpty())
            throw ImageIOException::notRegularFile(notRegular);
        if (timer.elapsed() >= ImageIO::decoderRetryMilliseconds)
            throw ImageIOException::readFailure(error);
        QThread::msleep(50);
    }
}

// Where to read a file that a folder's walk found (found): there, while
// its path still leads to that folder; a folder moved, replaced, mounted
// over or deleted since is refused, and no file that the path leads to
// now is read in its place. An invalid found gives an invalid location: the
// file is looked for at its path.
FileLocation reachFound(const FileLocation &found, const QString &fileName)
{
    if (!found.isValid())
        return FileLocation();
    FileLocation::Lead lead = FileLocation::Lead::Unknown;
    int error = 0;
    FileLocation reached = found.reachedNow(lead, error);
    switch (lead) {
    case FileLocation::Lead::Here:
        return reached;
    case FileLocation::Lead::Elsewhere: {
        // A folder held open that was deleted meanwhile has no name left.
        struct stat status;
        if (found.holdsFolder() && ::fstat(found.folder(), &status) == 0 && status.st_nlink == 0)
            throw ImageIOException::folderDeletedMeanwhile(fileName);
        throw ImageIOException::folderChangedMeanwhile(fileName);
    }
    case FileLocation::Lead::Unknown:
        break;
    }
    throw ImageIOException::readFailure(error);
}

bool samePath(const QString &a, const QString &b)
{
    return absolutePathAsTheSystemReadsIt(a) == absolutePathAsTheSystemReadsIt(b);
}

// The whole content of an open file; a read error is the system's to name.
QByteArray readAll(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) != 0)
        throw ImageIOException::readFailure(errno);
    if (!S_ISREG(st.st_mode))
        throw ImageIOException(3);
    if (st.st_size >= INT_MAX)
        throw ImageIOException(
            QCoreApplication::translate("ImageIO", "The image is too large: the file holds %1 bytes.")
                .arg(qint64(st.st_size)));
    QByteArray bytes;
    bytes.resize(int(st.st_size));
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, bytes.data() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw ImageIOException::readFailure(errno);
        if (n == 0)
            break;
        done += n;
    }
    bytes.resize(int(done));
    return bytes;
}

// "350/1" or "72": a positive value, else 0.
double parseRational(const QString &text)
{
    const int slash = text.indexOf(QLatin1Char('/'));
    bool ok1 = false, ok2 = true;
    const double num = text.left(slash < 0 ? text.size() : slash).toDouble(&ok1);
    const double den = slash < 0 ? 1.0 : text.mid(slash + 1).toDouble(&ok2);
    if (!ok1 || !ok2 || !(den > 0.0) || !(num > 0.0))
        return 0.0;
    return num / den;
}

template <typename T>
void turn(const BFImageBuffer &src, BFImageBuffer &dst, int orientation)
{
    const int w = src.bounds.width();
    const int h = src.bounds.height();
    for (int r = 0; r < dst.bounds.height(); ++r) {
        T *out = reinterpret_cast<T *>(dst.rowAddress(r));
        for (int c = 0; c < dst.bounds.width(); ++c, out += 3) {
            int x, y;
            if (orientation == 3) {
                x = w - 1 - c;
                y = h - 1 - r;
            } else if (orientation == 6) {
                x = r;
                y = h - 1 - c;
            } else {
                x = w - 1 - r;
                y = c;
            }
            const T *in = reinterpret_cast<const T *>(src.pixelAddress(x, y));
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
        }
    }
}

} // namespace

ImageIO::ImageIO(QObject *parent) : QObject(parent) {}

ImageIO::~ImageIO() = default;

void ImageIO::load(const QString &path, const FileLocation &found)
{
    const ImageContainer container = containerOf(path);
    if (container == NoContainer)
        throw ImageIOException(0);
    fileName = QFileInfo(path).fileName();

    m_loadedPath.clear();
    m_loadedLocation = FileLocation();
    m_loadedIdentity = FileIdentity();
    DecodedImage decoded;
    FileLocation location = reachFound(found, fileName);
    FileIdentity identity;
    {
        const Descriptor file(openWithRetry(path, location, &identity));
        decoded = container == Jpeg ? JpegCodec::decode(readAll(file.get())) : TiffCodec::decode(file.get());
    }
    // Pixels read while another program rewrote the file may be of neither
    // version. A look at it that fails says why.
    int lookError = 0;
    if (!location.stillHolds(identity, lookError)) {
        if (lookError != 0)
            throw ImageIOException::readFailure(lookError);
        throw ImageIOException::changedMeanwhile(fileName);
    }
    // A packet that would cost the XMP library more than any real photo's
    // refuses the photo before the library reads it, and before anything
    // of this file is taken as loaded.
    if (!decoded.xmpPacket.isEmpty())
        DecodeLimits::checkXmp(decoded.xmpPacket);
    XmpPacket packet;
    const bool parsed = decoded.xmpPacket.isEmpty() || packet.parse(decoded.xmpPacket);
    ExtendedPart extension;
    if (parsed)
        extension = readExtendedXmp(packet, decoded.extendedXmp);
    m_loadedPath = path;
    m_loadedLocation = location;
    m_loadedIdentity = identity;

    image = decoded.pixels;
    pixelFormat = decoded.bitsPerSample == 16 ? PixelFormat::Rgb48 : PixelFormat::Rgb24;
    tiffCompression = decoded.compression;

    // Everything below describes this file only: a profile or packet kept
    // from the previous file of a batch would travel into the wrong output.
    iccProfile.reset();
    iccProfileSize = 0;
    if (!decoded.iccProfile.isEmpty()) {
        iccProfile.reset(new unsigned char[std::size_t(decoded.iccProfile.size())]);
        std::memcpy(iccProfile.get(), decoded.iccProfile.constData(),
                    std::size_t(decoded.iccProfile.size()));
        iccProfileSize = unsigned(decoded.iccProfile.size());
    }
    // The packet as the file holds it: what the container states itself
    // (EXIF, TIFF tags) stays in the container and is carried there.
    xmp = packet;
    m_loadedXmp = decoded.xmpPacket;
    m_loadedXmpParsed = parsed;
    m_loadedExtension = extension.read;
    m_loadedExtensionProperties = std::move(extension.readProperties);
    m_keptExtension = extension.kept;
    m_keptExtensionStates = std::move(extension.keptStates);

    // The container's own orientation is what every reader goes by.
    orientation = 1;
    int value = 0;
    if (decoded.orientation >= 1 && decoded.orientation <= 8)
        orientation = decoded.orientation;
    else if (xmp.intProperty(XmpPacket::tiffSchema(), "Orientation", &value))
        orientation = validOrientation(value);

    if (decoded.dpiX > 0.0 && decoded.dpiY > 0.0) {
        dpiX = decoded.dpiX;
        dpiY = decoded.dpiY;
    } else {
        double x = parseRational(xmp.property(XmpPacket::tiffSchema(), "XResolution"));
        double y = parseRational(xmp.property(XmpPacket::tiffSchema(), "YResolution"));
        int unit = 2;
        xmp.intProperty(XmpPacket::tiffSchema(), "ResolutionUnit", &unit);
        if (x > 0.0 && y > 0.0 && (unit == 2 || unit == 3)) {
            const double scale = unit == 3 ? 2.54 : 1.0;
            dpiX = x * scale;
            dpiY = y * scale;
        } else {
            dpiX = dpiY = 72.0;
        }
    }

    applyOrientation();
}

QSize ImageIO::readImageSize(const QString &path, const FileLocation &found)
{
    const ImageContainer container = containerOf(path);
    if (container == NoContainer)
        throw ImageIOException(0);
    FileLocation location = reachFound(found, QFileInfo(path).fileName());
    const Descriptor file(openWithRetry(path, location));
    int width = 0, height = 0, turn = 0;
    if (container == Jpeg)
        JpegCodec::readHeader(file.get(), width, height, turn);
    else
        TiffCodec::readHeader(file.get(), width, height, turn);
    // load turns the pixels of codes 6 and 8 by a quarter; mirrored codes
    // stay as they are.
    if (turn == 6 || turn == 8)
        std::swap(width, height);
    return QSize(width, height);
}

QString ImageIO::outputSizeLimit(const QString &outputPath, double width, double height)
{
    if (containerOf(outputPath) == Jpeg && (width > JpegCodec::maxSide || height > JpegCodec::maxSide))
        return QCoreApplication::translate("ImageIO", "JPEG files are at most %1 pixels wide and high")
            .arg(JpegCodec::maxSide);
    if (width > double(DecodeLimits::maxSide) || height > double(DecodeLimits::maxSide))
        return QCoreApplication::translate("ImageIO", "images are at most %1 pixels wide and high")
            .arg(DecodeLimits::maxSide);
    if (width * height > double(DecodeLimits::maxPixels))
        return QCoreApplication::translate("ImageIO", "images have at most %1 pixels").arg(DecodeLimits::maxPixels);
    return QString();
}

void ImageIO::checkOutputSize(const QString &outputPath, double width, double height)
{
    if (!(width >= 1.0) || !(height >= 1.0))
        throw ImageIOException(
            QCoreApplication::translate("ImageIO", "The output of %1 x %2 pixels is too small: a side needs at least one pixel.")
                .arg(width, 0, 'f', 0)
                .arg(height, 0, 'f', 0));
    const QString limit = outputSizeLimit(outputPath, width, height);
    if (!limit.isEmpty())
        throw ImageIOException(QCoreApplication::translate("ImageIO", "The output of %1 x %2 pixels is too large: %3.")
                                   .arg(width, 0, 'f', 0)
                                   .arg(height, 0, 'f', 0)
                                   .arg(limit));
}

double ImageIO::maxOutputSide(const QString &outputPath)
{
    return containerOf(outputPath) == Jpeg ? double(JpegCodec::maxSide) : double(DecodeLimits::maxSide);
}

void ImageIO::applyOrientation()
{
    // Mirrored codes (2, 4, 5, 7) stay as they are and are written back.
    if (orientation != 3 && orientation != 6 && orientation != 8)
        return;
    const BFImageBuffer &src = *image;
    const bool swap = orientation != 3;
    const Rect turned = swap ? Rect(0, 0, src.bounds.height(), src.bounds.width())
                             : Rect(0, 0, src.bounds.width(), src.bounds.height());
    boost::shared_ptr<BFImageBuffer> dst(new BFImageBuffer(turned, src.bytesPerSample, 3));
    if (src.bytesPerSample == 1)
        turn<unsigned char>(src, *dst, orientation);
    else
        turn<unsigned short>(src, *dst, orientation);
    image = dst;
    orientation = 1;
}

void ImageIO::save(const QString &inputPath, const QString &outputPath,
                   const FilterParameters &parameters, boost::shared_ptr<BFImageBuffer> imageToSave,
                   float quality, const RowGate *rowGate, const FileLocation &outputFolder)
{
    const boost::shared_ptr<BFImageBuffer> pixels = imageToSave ? imageToSave : outputImage;
    if (!pixels)
        throw ImageIOException(7, tr("There is no image to save."));
    const ImageContainer container = containerOf(outputPath);
    if (container == NoContainer)
        throw ImageIOException(0);
    if (pixels->bytesPerSample != 1 && pixels->bytesPerSample != 2)
        throw ImageIOException(tr("Unsupported Bit Depth."));
    if (pixels->samplesPerPixel < 3)
        throw ImageIOException(4);

    EncodeSettings settings;
    settings.pixels = pixels.get();
    settings.quality = quality;
    settings.rowGate = rowGate;
    settings.orientation = validOrientation(orientation);
    settings.tiffCompression = tiffCompression == 1 ? 1 : (tiffCompression == 8 ? 8 : 5);
    if (iccProfile && iccProfileSize > 0)
        settings.iccProfile =
            QByteArray(reinterpret_cast<const char *>(iccProfile.get()), int(iccProfileSize));

    // The container's field says what the packet says, so that no reader
    // finds two resolutions.
    double x = dpiX, y = dpiY;
    const double resized = parameters.doubleValue(ParameterKey::ResizedResolution);
    if (parameters.contains(ParameterKey::ResizedResolution) && std::isfinite(resized) &&
        resized > 0.0) {
        x = y = resized;
        settings.resolutionChosen = true;
    }
    auto accepts = container == Jpeg ? JpegCodec::acceptsResolution : TiffCodec::acceptsResolution;
    settings.dpiX = x;
    settings.dpiY = y;
    if (!accepts(x) || !accepts(y)) {
        settings.dpiX = std::max(72.0, x);
        settings.dpiY = std::max(72.0, y);
        if (!accepts(settings.dpiX) || !accepts(settings.dpiY))
            throw ImageIOException::writeFailure(tr("Cannot set resolution %1 x %2. Error code: %3.")
                                                     .arg(x)
                                                     .arg(y)
                                                     .arg(tr("out of range")),
                                                 0);
    }

    // The original's metadata is read before anything is written; its file
    // stays untouched until the finished output replaces it. Metadata that
    // cannot be read fails the save: the original keeps it. The file that
    // was loaded is read where it was found, as the output is written
    // there: both stay in the folder that was opened, whatever its path
    // leads to by now.
    const bool inputLoaded = !inputPath.isEmpty() && m_loadedLocation.isValid() && samePath(inputPath, m_loadedPath);
    FileLocation input = inputLoaded ? m_loadedLocation : FileLocation();
    if (!inputPath.isEmpty() && !inputLoaded)
        input = FileLocation::of(inputPath);
    struct stat inputStatus;
    const ImageContainer source =
        input.status(inputStatus) && S_ISREG(inputStatus.st_mode) ? containerOf(inputPath) : NoContainer;
    if (source != NoContainer) {
        int error = 0;
        QString notRegular;
        const Descriptor original(input.openRegular(error, notRegular));
        if (original.get() < 0)
            throw ImageIOException::writeFailure(tr("Cannot read the metadata of the original. Error code: %1.")
                                                     .arg(notRegular.isEmpty() ? qt_error_string(error) : notRegular),
                                                 0);
        if (source == Jpeg) {
            QByteArray bytes;
            try {
                bytes = readAll(original.get());
            } catch (const ImageIOException &e) {
                throw ImageIOException::writeFailure(
                    tr("Cannot read the metadata of the original. Error code: %1.").arg(e.message()), 0);
            }
            settings.carried.jpegMarkers = JpegCodec::readCarriedMarkers(bytes);
            if (container == Tiff) {
                // A TIFF holds the EXIF data in directories of its own;
                // a block of several markers is read as one.
                const QByteArray exifBlock = JpegCodec::exifBlockOf(settings.carried.jpegMarkers);
                if (!exifBlock.isEmpty())
                    settings.carried.exif = readExifDirectories(exifBlock);
                for (const TiffEntry &text : settings.carried.exif.primaryText) {
                    const int end = text.data.indexOf('\0');
                    const QByteArray value = end < 0 ? text.data : text.data.left(end);
                    if (!value.isEmpty())
                        settings.carried.tiffTextTags.append(qMakePair(int(text.tag), value));
                }
                settings.carried.jpegMarkers.clear();
            }
        } else {
            settings.carried = TiffCodec::readCarriedMetadata(original.get());
        }
    }
    updateExifPixelSize(settings.carried.exif, pixels->bounds.width(), pixels->bounds.height());
    prepareXmp(settings, container, source, parameters);

    // Saved over the file that was loaded: into the folder it was read
    // from, found once when it was loaded.
    const bool outputLoaded = m_loadedLocation.isValid() && samePath(outputPath, m_loadedPath);
    const FileLocation target = outputLoaded          ? m_loadedLocation
                                : outputFolder.isValid() ? outputFolder
                                                         : FileLocation::of(outputPath);
    const std::unique_ptr<ReplacementFile> file = openOutputFile(target);
    const bool overLoaded =
        m_loadedIdentity.known && (outputLoaded || target.identity().sameFile(m_loadedIdentity));
    if (overLoaded)
        file->setExpectedTarget(m_loadedIdentity);
    if (!file->create()) {
        if (file->folderGone())
            throw ImageIOException::folderDeletedMeanwhile(QFileInfo(outputPath).fileName());
        throw ImageIOException::writeFailure(
            tr("Cannot create filestream. Error code: %1.").arg(file->errorString()), file->systemError());
    }
    if (container == Jpeg)
        JpegCodec::encode(*file, settings);
    else
        TiffCodec::encode(*file, settings);
    // The file checks every write of its own: a failure an encoder did not
    // notice still stops the replacement here.
    if (!file->commit()) {
        if (file->replacedUnconfirmed()) {
            // What is there is this object's own work, confirmed or not.
            if (overLoaded)
                m_loadedIdentity = file->location().identity();
            throw ImageIOException::replacedUnconfirmed(QFileInfo(outputPath).fileName(), file->errorString());
        }
        if (file->interrupted())
            throw ImageIOException::stoppedBeforeSaved(QFileInfo(outputPath).fileName());
        if (file->targetChanged())
            throw ImageIOException::changedMeanwhile(QFileInfo(outputPath).fileName());
        if (file->folderChanged())
            throw ImageIOException::folderChangedMeanwhile(QFileInfo(outputPath).fileName());
        if (file->folderGone())
            throw ImageIOException::folderDeletedMeanwhile(QFileInfo(outputPath).fileName());
        throw ImageIOException::writeFailure(
            tr("Cannot replace the image file. Error code: %1.").arg(file->errorString()), file->systemError());
    }
    // What is there now is this object's own work: saving it again is no
    // change by another program.
    if (overLoaded)
        m_loadedIdentity = file->location().identity();
}

std::unique_ptr<ReplacementFile> ImageIO::openOutputFile(const FileLocation &target)
{
    return std::make_unique<ReplacementFile>(target);
}

boost::shared_ptr<BFImageBuffer> ImageIO::ensureOutputImage(const Rect &rect)
{
    if (!rect.isEmpty())
        outputImage.reset(new BFImageBuffer(rect, image->bytesPerSample, image->samplesPerPixel));
    else if (!outputImage)
        outputImage.reset(
            new BFImageBuffer(image->bounds, image->bytesPerSample, image->samplesPerPixel));
    return outputImage;
}
