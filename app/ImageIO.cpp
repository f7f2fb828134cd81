// Loading and saving the program's image files.
#include "app/ImageIO.h"

#include "app/DecodeLimits.h"
#include "app/ExifBlock.h"
#include "app/ExtendedXmp.h"
#include "app/ImageCodecRecords.h"
#include "app/JpegCodec.h"
#include "app/TiffCodec.h"
#include "app/XmpShape.h"
#include "params/FilterParameters.h"
#include "platform/FileLocation.h"
#include "platform/PathLookup.h"
#include "platform/ProductInfo.h"
#include "platform/ReplacementFile.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSize>
#include <QThread>
#include <QVariant>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstring>
#include <functional>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

enum Container { NoContainer, Jpeg, Tiff };

// A path past what QFileInfo takes would be given another suffix, and
// another name: it is refused with that reason.
Container containerOf(const QString &path)
{
    if (path.size() > longestPathQtTakes)
        throw ImageIOException::pathTooLong(path.size());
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

int validOrientation(int orientation)
{
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
}

// Whether a packet, as written without indentation, has more elements,
// attributes and pieces of text than are written indented: each line of
// an indented packet adds pieces of text and a space for every level it is
// nested, which for a packet near the limits costs the XMP library more
// than the rest of a save (a list of 250,000 items nested 100 levels deep
// comes to 30 MB) and could take the packet past them.
bool tooLargeToIndent(const QByteArray &packet)
{
    XmpShape limits;
    limits.bytes = limits.depth = limits.width = limits.fields = limits.namespaces = INT64_MAX;
    limits.parts = 100000;
    XmpShape shape;
    return XmpShape::measure(packet, limits, shape) != XmpShape::Excess::None;
}

} // namespace

ImageIO::ImageIO(QObject *parent) : QObject(parent) {}

ImageIO::~ImageIO() = default;

void ImageIO::load(const QString &path)
{
    const Container container = containerOf(path);
    if (container == NoContainer)
        throw ImageIOException(0);
    fileName = QFileInfo(path).fileName();

    m_loadedPath.clear();
    m_loadedLocation = FileLocation();
    m_loadedIdentity = FileIdentity();
    DecodedImage decoded;
    FileLocation location;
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
    std::vector<std::pair<QByteArray, QByteArray>> extensionProperties;
    const QByteArray extension =
        parsed ? readExtendedXmp(packet, decoded.extendedXmp, extensionProperties) : QByteArray();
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
    m_loadedExtension = extension;
    m_loadedExtensionProperties = std::move(extensionProperties);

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

QByteArray ImageIO::readExtendedXmp(XmpPacket &packet, const QVector<QByteArray> &pieces,
                                    std::vector<std::pair<QByteArray, QByteArray>> &partProperties)
{
    partProperties.clear();
    if (pieces.isEmpty())
        return QByteArray();
    const QByteArray guid = packet.property(XmpPacket::noteSchema(), "HasExtendedXMP").toUtf8();
    QByteArray text;
    if (guid.isEmpty() || ExtendedXmp::assemble(pieces, guid, text) != ExtendedXmp::Assembly::Whole)
        return QByteArray();
    // The part is measured as a packet is before the library reads it. One
    // past a limit is passed over as a damaged one is: the photo is read
    // with its standard packet, and the part travels as it is. Unless it
    // states a pixel size (its name spelled anywhere in it, in the 8-bit
    // or UTF-16 text the library reads): readers take it from the part,
    // where no save could state the new one, and the photo is refused with
    // the limit's reason.
    if (!DecodeLimits::xmpWithinLimits(text)) {
        if (XmpShape::spells(text, "PixelXDimension") || XmpShape::spells(text, "PixelYDimension"))
            DecodeLimits::checkXmp(text);
        return QByteArray();
    }
    XmpPacket part;
    if (!part.parse(text))
        return QByteArray();
    XmpPacket standard(packet);
    standard.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");
    std::vector<std::pair<QByteArray, QByteArray>> stated = part.topLevelProperties();
    // A standard packet that holds nothing but the name (as a save writes
    // it) leaves the part as it is, read once.
    if (standard.topLevelProperties().empty()) {
        packet = part;
        partProperties = std::move(stated);
        return guid;
    }
    const QByteArray merged = standard.mergedWith(part);
    XmpPacket whole;
    if (merged.isEmpty() || !whole.parse(merged))
        return QByteArray();
    packet = whole;
    partProperties = std::move(stated);
    return guid;
}

QSize ImageIO::readImageSize(const QString &path)
{
    const Container container = containerOf(path);
    if (container == NoContainer)
        throw ImageIOException(0);
    FileLocation location;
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

namespace {

ImageIOException xmpSerialisationFailure()
{
    return ImageIOException::writeFailure(
        QCoreApplication::translate("ImageIO", "Cannot write the XMP metadata. Error code: %1.")
            .arg(QCoreApplication::translate("ImageIO", "the packet cannot be serialised")),
        0);
}

// A serialised packet, which the library could not make when empty.
QByteArray serialized(const XmpPacket &meta, int padding, bool compact, bool formatted = true)
{
    QByteArray packet = meta.serializePacket(padding, compact, formatted);
    if (packet.isEmpty())
        throw xmpSerialisationFailure();
    return packet;
}

// Leaves out of markers the pieces of the extended part named guid (none
// when guid is empty).
void dropExtendedPart(QVector<QPair<int, QByteArray>> &markers, const QByteArray &guid)
{
    if (guid.isEmpty())
        return;
    markers.erase(std::remove_if(markers.begin(), markers.end(),
                                 [&](const QPair<int, QByteArray> &m) { return JpegCodec::extendedXmpGuidOf(m) == guid; }),
                  markers.end());
}

// Whether properties (namespace, prefixed name) hold one of names
// (namespace, name).
bool statesAnyOf(const std::vector<std::pair<QByteArray, QByteArray>> &properties,
                 const std::vector<std::pair<const char *, const char *>> &names)
{
    for (const auto &property : properties) {
        const int colon = property.second.indexOf(':');
        const QByteArray local = property.second.mid(colon + 1);
        for (const auto &name : names)
            if (property.first == name.first && local == name.second)
                return true;
    }
    return false;
}

} // namespace

std::vector<ImageIO::XmpName> ImageIO::stateSave(XmpPacket &meta, const EncodeSettings &settings,
                                                 const FilterParameters &parameters, bool statesSize,
                                                 std::vector<XmpName> &added) const
{
    std::vector<XmpName> stated;
    const auto state = [&](const char *schema, const char *name, const QVariant &value) {
        stated.emplace_back(schema, name);
        if (!meta.hasProperty(schema, name))
            added.emplace_back(schema, name);
        if (value.userType() == QMetaType::Int)
            meta.setIntProperty(schema, name, value.toInt());
        else
            meta.setProperty(schema, name, value.toString());
    };
    state(XmpPacket::xmpSchema(), "CreatorTool",
          QStringLiteral("%1 %2").arg(ProductInfo::makerName(), ProductInfo::applicationName()));
    state(XmpPacket::tiffSchema(), "Orientation", validOrientation(orientation));
    if (parameters.contains(ParameterKey::ResizedResolution)) {
        const double ppi = parameters.doubleValue(ParameterKey::ResizedResolution);
        const QString value = QStringLiteral("%1/%2").arg(QString::number(ppi * 10000.0, 'f', 0)).arg(10000);
        state(XmpPacket::tiffSchema(), "XResolution", value);
        state(XmpPacket::tiffSchema(), "YResolution", value);
        state(XmpPacket::tiffSchema(), "ResolutionUnit", 2);
    }
    // A camera's EXIF states the picture's size; once enlarged it must state
    // the new one, and is never left out.
    const BFImageBuffer &pixels = *settings.pixels;
    if (statesSize) {
        const std::size_t optional = added.size();
        state(XmpPacket::exifSchema(), "PixelXDimension", pixels.bounds.width());
        state(XmpPacket::exifSchema(), "PixelYDimension", pixels.bounds.height());
        added.resize(optional);
    }
    return stated;
}

void ImageIO::prepareXmp(EncodeSettings &settings, int container, int source, const FilterParameters &parameters) const
{
    if (!m_loadedXmpParsed && xmp.serialize() == XmpPacket().serialize() &&
        (container != Jpeg || m_loadedXmp.size() <= JpegCodec::maxStandardXmp)) {
        settings.xmpPacket = m_loadedXmp;
        return;
    }
    // Whether the packet read (with its extended part) states a pixel size;
    // asked before the copy takes the library's tree.
    int ignored = 0;
    const bool statesSize = xmp.intProperty(XmpPacket::exifSchema(), "PixelXDimension", &ignored) ||
                            xmp.intProperty(XmpPacket::exifSchema(), "PixelYDimension", &ignored);
    XmpPacket meta(xmp);
    // What the save states, and which of it the packet did not hold before.
    std::vector<XmpName> added;
    stateSave(meta, settings, parameters, statesSize, added);
    // The packet still names an extended part only where the load could
    // not read it (not whole, not what its name says, past a limit, or not
    // there): a JPEG saved as a JPEG carries every piece of extended XMP as
    // it was and keeps the name, as it keeps the rest of the packet; in a
    // file of another format the name would name nothing.
    if (container != Jpeg || source != Jpeg)
        meta.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");

    // The extended part that was read is in the packet written now, which
    // states the new picture: the old one would state the old picture, and
    // goes.
    QVector<QPair<int, QByteArray>> &markers = settings.carried.jpegMarkers;

    // The saved photo is read again with the limits its packet was read
    // with. A packet at them is written without what the save would add
    // to it where that would take it past one; what it states is still
    // brought up to date.
    if (serializeXmp(meta, container, settings)) {
        dropExtendedPart(markers, m_loadedExtension);
        return;
    }
    if (!added.empty()) {
        for (const auto &property : added)
            meta.deleteProperty(property.first, property.second);
        if (serializeXmp(meta, container, settings)) {
            dropExtendedPart(markers, m_loadedExtension);
            return;
        }
    }
    // A standard packet and an extended part each within the limits may
    // pass one merged (their namespaces, or the fields of the description
    // they share, counted together): each is written on its own again.
    if (!m_loadedExtension.isEmpty()) {
        if (prepareXmpBesidePart(settings, container, source, parameters, statesSize))
            return;
        // The packet as the photo held it would state the old picture's
        // size beside the new pixels.
        if (statesSize)
            throw ImageIOException::writeFailure(
                tr("Cannot write the XMP metadata. Error code: %1.")
                    .arg(tr("its packet and extended part pass a limit of XMP metadata once they state the new "
                            "pixel size")),
                0);
    }
    // The library writes a packet in a shape of its own, which can be past
    // a limit where the photo's was not (a list written without blanks
    // gets one between its items): the packet stays as the photo held it,
    // with the extended part it names.
    settings.xmpPacket.clear();
    settings.extendedXmp.clear();
    settings.extendedXmpGuid.clear();
    if (container != Jpeg || m_loadedXmp.size() <= JpegCodec::maxStandardXmp) {
        settings.xmpPacket = m_loadedXmp;
        return;
    }
    // A TIFF's packet too large for a JPEG's marker and past a limit as
    // the library writes it: written as is into the extended part.
    dropExtendedPart(markers, m_loadedExtension);
    pointToExtendedXmp(m_loadedXmp, settings);
}

bool ImageIO::prepareXmpBesidePart(EncodeSettings &settings, int container, int source,
                                   const FilterParameters &parameters, bool statesSize) const
{
    XmpPacket standard;
    if (!standard.parse(m_loadedXmp))
        return false;
    std::vector<XmpName> added;
    const std::vector<XmpName> stated = stateSave(standard, settings, parameters, statesSize, added);
    settings.extendedXmp.clear();
    settings.extendedXmpGuid.clear();
    // The standard packet in the first form it is read again in, with all
    // of the save's changes, else with those that replace what it states.
    const auto write = [&](const std::function<bool(const XmpPacket &)> &serialize) {
        if (serialize(standard))
            return true;
        for (const auto &property : added)
            standard.deleteProperty(property.first, property.second);
        return !added.empty() && serialize(standard);
    };
    if (container != Jpeg || source != Jpeg) {
        standard.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");
        return write([&](const XmpPacket &meta) { return serializeXmp(meta, container, settings); });
    }
    const auto intoMarker = [&](const XmpPacket &meta) { return serializeStandardXmp(meta, settings.xmpPacket); };
    // What the part states is read in place of what the standard packet
    // states under the same name (exiftool reads it so too): a part that
    // states none of the save's changes stays as it was, byte for byte.
    if (!statesAnyOf(m_loadedExtensionProperties, stated))
        return write(intoMarker);
    // Else the part is written anew without them, under a new name.
    QVector<QByteArray> pieces;
    for (const QPair<int, QByteArray> &marker : settings.carried.jpegMarkers) {
        const QByteArray piece = JpegCodec::extendedXmpPieceOf(marker);
        if (!piece.isEmpty())
            pieces.append(piece);
    }
    QByteArray text;
    XmpPacket part;
    if (ExtendedXmp::assemble(pieces, m_loadedExtension, text) != ExtendedXmp::Assembly::Whole || !part.parse(text))
        return false;
    for (const XmpName &property : stated)
        part.deleteProperty(property.first, property.second);
    EncodeSettings written;
    if (!serializeExtendedXmp(part, serialized(part, 0, true, false), written))
        return false;
    standard.setProperty(XmpPacket::noteSchema(), "HasExtendedXMP", QString::fromLatin1(written.extendedXmpGuid));
    if (!write(intoMarker))
        return false;
    settings.extendedXmp = written.extendedXmp;
    settings.extendedXmpGuid = written.extendedXmpGuid;
    dropExtendedPart(settings.carried.jpegMarkers, m_loadedExtension);
    return true;
}

bool ImageIO::serializeXmp(const XmpPacket &meta, int container, EncodeSettings &settings)
{
    settings.extendedXmp.clear();
    settings.extendedXmpGuid.clear();
    const auto readAgain = [](const QByteArray &packet) { return DecodeLimits::xmpWithinLimits(packet); };
    if (container != Jpeg) {
        const QByteArray plain = serialized(meta, 0, true, false);
        // The indentation grows with the nesting and adds a piece of text
        // on every line: a packet that the limits let in, written indented,
        // could be one they keep out when the file is read again.
        if (!tooLargeToIndent(plain)) {
            const QByteArray indented = serialized(meta, 2048, false);
            if (readAgain(indented)) {
                settings.xmpPacket = indented;
                return true;
            }
        }
        settings.xmpPacket = plain;
        return readAgain(plain);
    }
    // A JPEG's standard marker holds the packet in the first form that
    // fits it. The shortest form is the compact one without formatting:
    // what it does not fit, no other form does.
    const QByteArray plain = serialized(meta, 0, true, false);
    if (plain.size() > JpegCodec::maxStandardXmp)
        return serializeExtendedXmp(meta, plain, settings);
    return serializeStandardXmp(meta, settings.xmpPacket);
}

bool ImageIO::serializeStandardXmp(const XmpPacket &meta, QByteArray &packet)
{
    const auto fits = [&](const QByteArray &form) {
        if (form.size() > JpegCodec::maxStandardXmp || !DecodeLimits::xmpWithinLimits(form))
            return false;
        packet = form;
        return true;
    };
    return fits(serialized(meta, 2048, false)) || fits(serialized(meta, 0, true)) ||
           fits(serialized(meta, 0, true, false));
}

bool ImageIO::serializeExtendedXmp(const XmpPacket &meta, const QByteArray &plainMeta, EncodeSettings &settings)
{
    // Too much for one marker: the extended part holds everything, and is
    // read again with the limits of a packet. Only the standard packet
    // names a part.
    if (meta.hasProperty(XmpPacket::noteSchema(), "HasExtendedXMP")) {
        XmpPacket whole(meta);
        whole.deleteProperty(XmpPacket::noteSchema(), "HasExtendedXMP");
        return serializeExtendedXmp(whole, serialized(whole, 0, true, false), settings);
    }
    QByteArray text = plainMeta;
    if (!tooLargeToIndent(plainMeta)) {
        const QByteArray indented = meta.serialize();
        if (indented.isEmpty())
            throw xmpSerialisationFailure();
        if (DecodeLimits::xmpWithinLimits(indented))
            text = indented;
    }
    pointToExtendedXmp(text, settings);
    return DecodeLimits::xmpWithinLimits(text);
}

void ImageIO::pointToExtendedXmp(const QByteArray &text, EncodeSettings &settings)
{
    settings.extendedXmp = text;
    settings.extendedXmpGuid = ExtendedXmp::guidOf(text);
    XmpPacket standard;
    standard.setProperty(XmpPacket::noteSchema(), "HasExtendedXMP", QString::fromLatin1(settings.extendedXmpGuid));
    settings.xmpPacket = serialized(standard, 0, true);
}

void ImageIO::save(const QString &inputPath, const QString &outputPath,
                   const FilterParameters &parameters, boost::shared_ptr<BFImageBuffer> imageToSave,
                   float quality, const RowGate *rowGate, const FileLocation &outputFolder)
{
    const boost::shared_ptr<BFImageBuffer> pixels = imageToSave ? imageToSave : outputImage;
    if (!pixels)
        throw ImageIOException(7, tr("There is no image to save."));
    const Container container = containerOf(outputPath);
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
    const Container source =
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
