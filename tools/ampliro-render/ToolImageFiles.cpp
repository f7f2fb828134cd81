// Reading and writing the files of ampliro-render.
#include "ToolImageFiles.h"

#include "app/ImageIO.h"
#include "params/FilterParameters.h"
#include "platform/ReplacementFile.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <climits>
#include <cstdint>
#include <cstring>
#include <new>

ToolImage::ToolImage() = default;
ToolImage::~ToolImage() = default;

ToolFileFormat toolFileFormat(const QString &path)
{
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("jpg") || suffix == QLatin1String("jpeg"))
        return ToolFileFormat::Jpeg;
    if (suffix == QLatin1String("tif") || suffix == QLatin1String("tiff"))
        return ToolFileFormat::Tiff;
    if (suffix == QLatin1String("png"))
        return ToolFileFormat::Png;
    return ToolFileFormat::Unsupported;
}

namespace {

// 16-bit files run to 65535, the program's samples to 32768.
std::uint16_t toProgramScale(std::uint16_t v)
{
    return std::uint16_t((std::uint32_t(v) * 32768u + 32767u) / 65535u);
}

std::uint16_t toFileScale(std::uint16_t v)
{
    const std::uint32_t c = v > 32768 ? 32768u : v;
    return std::uint16_t((c * 65535u + 16384u) / 32768u);
}

bool loadPng(const QString &path, ToolImage &image, QString &error)
{
    QImageReader reader(path, "png");
    reader.setDecideFormatFromContent(false);
    reader.setAutoTransform(true);
    QImage decoded = reader.read();
    if (decoded.isNull()) {
        error = QStringLiteral("cannot read '%1': %2").arg(path, reader.errorString());
        return false;
    }
    const bool deep = decoded.format() == QImage::Format_RGBA64 || decoded.format() == QImage::Format_RGBX64 ||
                      decoded.format() == QImage::Format_RGBA64_Premultiplied ||
                      decoded.format() == QImage::Format_Grayscale16;
    const bool alpha = decoded.hasAlphaChannel();
    const int channels = alpha ? 4 : 3;
    const Rect bounds(0, 0, decoded.width(), decoded.height());
    image.layout = alpha ? PixelLayout::rgba() : PixelLayout::rgb();
    image.pixels.reset(new BFImageBuffer(bounds, deep ? 2 : 1, channels));

    if (deep) {
        const QImage rgba = decoded.convertToFormat(QImage::Format_RGBA64);
        if (rgba.isNull())
            throw std::bad_alloc();
        for (int y = 0; y < bounds.bottom; ++y) {
            const std::uint16_t *s = reinterpret_cast<const std::uint16_t *>(rgba.constScanLine(y));
            auto *d = reinterpret_cast<std::uint16_t *>(image.pixels->rowAddress(y));
            for (int x = 0; x < bounds.right; ++x, s += 4, d += channels)
                for (int c = 0; c < channels; ++c)
                    d[c] = toProgramScale(s[c]);
        }
    } else {
        const QImage rgba = decoded.convertToFormat(alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
        if (rgba.isNull())
            throw std::bad_alloc();
        const std::size_t rowBytes = std::size_t(bounds.right) * std::size_t(channels);
        for (int y = 0; y < bounds.bottom; ++y)
            std::memcpy(image.pixels->rowAddress(y), rgba.constScanLine(y), rowBytes);
    }
    return true;
}

// The result without its alpha sample, for the three-channel files.
boost::shared_ptr<BFImageBuffer> withoutAlpha(const boost::shared_ptr<BFImageBuffer> &result,
                                              const PixelLayout &layout)
{
    if (!layout.hasAlpha)
        return result;
    boost::shared_ptr<BFImageBuffer> rgb(new BFImageBuffer(result->bounds, result->bytesPerSample, 3));
    const int first = layout.colourOffset();
    const int bytes = result->bytesPerSample;
    for (int y = result->bounds.top; y < result->bounds.bottom; ++y) {
        const unsigned char *s = result->rowAddress(y) + first * bytes;
        unsigned char *d = rgb->rowAddress(y);
        for (int x = 0; x < result->bounds.width(); ++x, s += result->bytesPerPixel, d += 3 * bytes)
            std::memcpy(d, s, std::size_t(3 * bytes));
    }
    return rgb;
}

bool savePng(const QString &outputPath, const boost::shared_ptr<BFImageBuffer> &result,
             const PixelLayout &layout, QString &error)
{
    const int w = result->bounds.width();
    const int h = result->bounds.height();
    const bool alpha = layout.hasAlpha;
    const int first = layout.colourOffset();
    const int alphaIndex = layout.alphaIndex();
    QImage out;
    if (result->bytesPerSample == 2) {
        out = QImage(w, h, alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
    } else {
        out = QImage(w, h, alpha ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    }
    // Qt's images hold at most 2 GiB.
    if (out.isNull()) {
        error = QStringLiteral("cannot write '%1': %2 x %3 pixels is too large for a PNG file here")
                    .arg(outputPath)
                    .arg(w)
                    .arg(h);
        return false;
    }
    if (result->bytesPerSample == 2) {
        for (int y = 0; y < h; ++y) {
            const auto *s = reinterpret_cast<const std::uint16_t *>(result->rowAddress(result->bounds.top + y));
            auto *d = reinterpret_cast<std::uint16_t *>(out.scanLine(y));
            for (int x = 0; x < w; ++x, s += result->samplesPerPixel, d += 4) {
                for (int c = 0; c < 3; ++c)
                    d[c] = toFileScale(s[first + c]);
                d[3] = alpha ? toFileScale(s[alphaIndex]) : 0xffff;
            }
        }
    } else {
        const int channels = alpha ? 4 : 3;
        for (int y = 0; y < h; ++y) {
            const unsigned char *s = result->rowAddress(result->bounds.top + y);
            unsigned char *d = out.scanLine(y);
            for (int x = 0; x < w; ++x, s += result->samplesPerPixel, d += channels) {
                for (int c = 0; c < 3; ++c)
                    d[c] = s[first + c];
                if (alpha)
                    d[3] = s[alphaIndex];
            }
        }
    }

    // The writer's own report of a failure may be vague or missing; the
    // file keeps the system's reason and refuses to replace the target.
    ReplacementFile file(outputPath);
    if (!file.create()) {
        error = QStringLiteral("cannot write '%1': %2").arg(outputPath, file.errorString());
        return false;
    }
    QImageWriter writer(&file, "png");
    if (!writer.write(out)) {
        error = QStringLiteral("cannot write '%1': %2")
                    .arg(outputPath, file.systemError() ? file.errorString() : writer.errorString());
        return false;
    }
    if (!file.commit()) {
        error = QStringLiteral("cannot write '%1': %2").arg(outputPath, file.errorString());
        return false;
    }
    return true;
}

} // namespace

bool outputSizeFits(const QString &outputPath, int width, int height, int bytesPerSample, bool alpha,
                    QString &error)
{
    try {
        ImageIO::checkOutputSize(outputPath, width, height);
    } catch (const ImageIOException &e) {
        error = QStringLiteral("cannot write '%1': %2").arg(outputPath, e.message());
        return false;
    }
    if (toolFileFormat(outputPath) == ToolFileFormat::Png) {
        // Written through a QImage of 3 or 4 samples of 1 byte, or always 4 of 2 bytes.
        const std::int64_t pixelBytes = bytesPerSample == 2 ? 8 : (alpha ? 4 : 3);
        const std::int64_t rowBytes = (std::int64_t(width) * pixelBytes + 3) / 4 * 4;
        if (rowBytes * std::int64_t(height) > std::int64_t(INT_MAX)) {
            error = QStringLiteral("cannot write '%1': %2 x %3 pixels is too large for a PNG file here")
                        .arg(outputPath)
                        .arg(width)
                        .arg(height);
            return false;
        }
    }
    return true;
}

namespace {

bool isReadableFile(const QString &path, QString &error)
{
    const QFileInfo info(path);
    if (!info.exists()) {
        error = QStringLiteral("cannot read '%1': no such file").arg(path);
        return false;
    }
    if (!info.isFile() || !info.isReadable()) {
        error = QStringLiteral("cannot read '%1': not a readable file").arg(path);
        return false;
    }
    return true;
}

} // namespace

bool readToolImageSize(const QString &path, int &width, int &height, QString &error)
{
    if (!isReadableFile(path, error))
        return false;
    switch (toolFileFormat(path)) {
    case ToolFileFormat::Png: {
        QImageReader reader(path, "png");
        reader.setDecideFormatFromContent(false);
        QSize size = reader.size();
        if (!size.isValid()) {
            error = QStringLiteral("cannot read '%1': %2").arg(path, reader.errorString());
            return false;
        }
        if (reader.transformation() & QImageIOHandler::TransformationRotate90)
            size.transpose();
        width = size.width();
        height = size.height();
        return true;
    }
    case ToolFileFormat::Jpeg:
    case ToolFileFormat::Tiff:
        try {
            const QSize size = ImageIO::readImageSize(path);
            width = size.width();
            height = size.height();
        } catch (const ImageIOException &e) {
            error = QStringLiteral("cannot read '%1': %2").arg(path, e.message());
            return false;
        }
        return true;
    default:
        error = QStringLiteral("cannot read '%1': unsupported format (JPEG, TIFF or PNG)").arg(path);
        return false;
    }
}

bool loadToolImage(const QString &path, ToolImage &image, QString &error)
{
    if (!isReadableFile(path, error))
        return false;
    image.format = toolFileFormat(path);
    switch (image.format) {
    case ToolFileFormat::Png:
        return loadPng(path, image, error);
    case ToolFileFormat::Jpeg:
    case ToolFileFormat::Tiff:
        try {
            image.io.reset(new ImageIO());
            image.io->load(path);
        } catch (const ImageIOException &e) {
            error = QStringLiteral("cannot read '%1': %2").arg(path, e.message());
            return false;
        }
        image.pixels = image.io->image;
        image.layout = PixelLayout::rgb();
        return true;
    default:
        error = QStringLiteral("cannot read '%1': unsupported format (JPEG, TIFF or PNG)").arg(path);
        return false;
    }
}

bool saveToolImage(ToolImage &input, const QString &inputPath, const QString &outputPath,
                   const FilterParameters &parameters, const boost::shared_ptr<BFImageBuffer> &result,
                   const PixelLayout &layout, QString &error)
{
    const ToolFileFormat format = toolFileFormat(outputPath);
    if (format == ToolFileFormat::Png)
        return savePng(outputPath, result, layout, error);
    if (format == ToolFileFormat::Unsupported) {
        error = QStringLiteral("cannot write '%1': unsupported format (JPEG, TIFF or PNG)").arg(outputPath);
        return false;
    }
    try {
        // A PNG input has no metadata to carry; its defaults serve.
        ImageIO fresh;
        ImageIO &io = input.io ? *input.io : fresh;
        const QString metadataSource = input.io ? inputPath : QString();
        io.save(metadataSource, outputPath, parameters, withoutAlpha(result, layout), 0.9f);
    } catch (const ImageIOException &e) {
        error = QStringLiteral("cannot write '%1': %2").arg(outputPath, e.message());
        return false;
    }
    return true;
}
