// Loading and saving the program's image files.
#include "app/ImageIO.h"

#include "app/ImageCodecRecords.h"
#include "app/JpegCodec.h"
#include "platform/ProductInfo.h"
#include "app/TiffCodec.h"
#include "params/FilterParameters.h"
#include "platform/FileReplacement.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

enum Container { NoContainer, Jpeg, Tiff };

Container containerOf(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return Jpeg;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return Tiff;
    return NoContainer;
}

// Another program may hold the file briefly (a copy still running, a
// viewer); give it a moment before calling the file unreadable.
void openWithRetry(QFile &file)
{
    QElapsedTimer timer;
    timer.start();
    while (!file.open(QIODevice::ReadOnly)) {
        if (timer.elapsed() >= ImageIO::decoderRetryMilliseconds)
            throw ImageIOException(1);
        QThread::msleep(50);
    }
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

// Removes the temporary file on every way out of a save, unless it has
// become the output.
class TemporaryFileGuard
{
public:
    explicit TemporaryFileGuard(const QString &path) : m_path(path) {}
    ~TemporaryFileGuard()
    {
        if (!m_path.isEmpty())
            QFile::remove(m_path);
    }
    TemporaryFileGuard(const TemporaryFileGuard &) = delete;
    TemporaryFileGuard &operator=(const TemporaryFileGuard &) = delete;
    void release() { m_path.clear(); }

private:
    QString m_path;
};

int validOrientation(int orientation)
{
    return orientation >= 1 && orientation <= 8 ? orientation : 1;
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

    QFile file(path);
    openWithRetry(file);
    DecodedImage decoded;
    if (container == Jpeg) {
        const QByteArray bytes = file.readAll();
        if (file.error() != QFileDevice::NoError)
            throw ImageIOException(3);
        file.close();
        decoded = JpegCodec::decode(bytes);
    } else {
        file.close();
        decoded = TiffCodec::decode(path);
    }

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
    xmp.clear();
    orientation = 0;
    readXmp(path, xmp);
    // A TIFF's own tag is what every reader goes by.
    if (decoded.orientation >= 1 && decoded.orientation <= 8)
        orientation = decoded.orientation;
    orientation = validOrientation(orientation);

    if (decoded.dpiX > 0.0 && decoded.dpiY > 0.0) {
        dpiX = decoded.dpiX;
        dpiY = decoded.dpiY;
    } else {
        // A JPEG may state its resolution in EXIF only, which the packet
        // reflects.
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

bool ImageIO::readXmp(const QString &path, XmpPacket &meta)
{
    orientation = 1;
    if (!meta.readFromFile(path))
        return false;
    int value = 0;
    if (meta.intProperty(XmpPacket::tiffSchema(), "Orientation", &value))
        orientation = value;
    return true;
}

bool ImageIO::writeXmp(const QString &path, XmpPacket &meta, const FilterParameters &parameters)
{
    meta.setProperty(XmpPacket::xmpSchema(), "CreatorTool",
                     QStringLiteral("%1 %2").arg(ProductInfo::makerName(),
                                                 ProductInfo::applicationName()));
    meta.setIntProperty(XmpPacket::tiffSchema(), "Orientation", validOrientation(orientation));
    if (parameters.contains(ParameterKey::ResizedResolution)) {
        const double ppi = parameters.doubleValue(ParameterKey::ResizedResolution);
        const QString value =
            QStringLiteral("%1/%2").arg(QString::number(ppi * 10000.0, 'f', 0)).arg(10000);
        meta.setProperty(XmpPacket::tiffSchema(), "XResolution", value);
        meta.setProperty(XmpPacket::tiffSchema(), "YResolution", value);
        meta.setIntProperty(XmpPacket::tiffSchema(), "ResolutionUnit", 2);
    }
    return meta.writeToFile(path);
}

void ImageIO::save(const QString &inputPath, const QString &outputPath,
                   const FilterParameters &parameters, boost::shared_ptr<BFImageBuffer> imageToSave,
                   float quality)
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
    settings.orientation = validOrientation(orientation);
    settings.tiffCompression = tiffCompression == 1 ? 1 : (tiffCompression == 8 ? 8 : 5);
    if (iccProfile && iccProfileSize > 0)
        settings.iccProfile =
            QByteArray(reinterpret_cast<const char *>(iccProfile.get()), int(iccProfileSize));

    // The packet receives the resized resolution, and the metadata toolkit
    // passes it on to the EXIF and TIFF tags; the container's own field says
    // the same, so that no reader finds two resolutions.
    double x = dpiX, y = dpiY;
    const double resized = parameters.doubleValue(ParameterKey::ResizedResolution);
    if (parameters.contains(ParameterKey::ResizedResolution) && std::isfinite(resized) &&
        resized > 0.0)
        x = y = resized;
    auto accepts = container == Jpeg ? JpegCodec::acceptsResolution : TiffCodec::acceptsResolution;
    settings.dpiX = x;
    settings.dpiY = y;
    if (!accepts(x) || !accepts(y)) {
        settings.dpiX = std::max(72.0, x);
        settings.dpiY = std::max(72.0, y);
        if (!accepts(settings.dpiX) || !accepts(settings.dpiY))
            throw ImageIOException(7, tr("Cannot set resolution %1 x %2. Error code: %3.")
                                          .arg(x)
                                          .arg(y)
                                          .arg(tr("out of range")));
    }

    // The original's metadata is read before anything is written; its file
    // stays untouched until the finished output replaces it. A file whose
    // blocks cannot be read is still written, without them.
    if (!inputPath.isEmpty() && QFileInfo(inputPath).isFile() && containerOf(inputPath) == container) {
        if (container == Jpeg) {
            QFile input(inputPath);
            if (input.open(QIODevice::ReadOnly))
                settings.carried.jpegMarkers = JpegCodec::readCarriedMarkers(input.readAll());
        } else {
            settings.carried = TiffCodec::readCarriedMetadata(inputPath);
        }
    }

    QString error;
    const QString tempPath = FileReplacement::createTemporary(outputPath, &error);
    if (tempPath.isEmpty())
        throw ImageIOException(7, tr("Cannot create filestream. Error code: %1.").arg(error));
    TemporaryFileGuard guard(tempPath);

    encodeToFile(container, tempPath, settings);
    XmpPacket meta(xmp);
    // A camera's EXIF states the picture's size; once enlarged it must state
    // the new one (the metadata toolkit passes it on to the EXIF block).
    int ignored = 0;
    if (meta.intProperty(XmpPacket::exifSchema(), "PixelXDimension", &ignored) ||
        meta.intProperty(XmpPacket::exifSchema(), "PixelYDimension", &ignored)) {
        meta.setIntProperty(XmpPacket::exifSchema(), "PixelXDimension", pixels->bounds.width());
        meta.setIntProperty(XmpPacket::exifSchema(), "PixelYDimension", pixels->bounds.height());
    }
    writeXmp(tempPath, meta, parameters);

    if (!FileReplacement::replace(tempPath, outputPath, &error))
        throw ImageIOException(7, tr("Cannot replace the image file. Error code: %1.").arg(error));
    guard.release();
}

void ImageIO::encodeToFile(int container, const QString &tempPath, const EncodeSettings &settings)
{
    std::unique_ptr<QIODevice> device = openOutputDevice(tempPath);
    if (!device || !device->isOpen())
        throw ImageIOException(7, tr("Cannot initialize filestream. Error code: %1.")
                                      .arg(device ? device->errorString() : QString()));
    if (container == Jpeg)
        JpegCodec::encode(*device, settings);
    else
        TiffCodec::encode(*device, settings);
    auto *file = qobject_cast<QFileDevice *>(device.get());
    const bool flushed = !file || file->flush();
    device->close();
    if (!flushed || (file && file->error() != QFileDevice::NoError))
        throw ImageIOException(7, tr("Cannot commit encoder. Error code: %1.")
                                      .arg(device->errorString()));
}

std::unique_ptr<QIODevice> ImageIO::openOutputDevice(const QString &path)
{
    auto file = std::make_unique<QFile>(path);
    file->open(QIODevice::ReadWrite | QIODevice::Truncate);
    return file;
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
