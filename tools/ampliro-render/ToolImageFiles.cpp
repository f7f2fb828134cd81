// Reading and writing the files of ampliro-render.
#include "ToolImageFiles.h"

#include "ToolPngReader.h"

#include "app/ImageIO.h"
#include "app/RowGate.h"
#include "params/FilterParameters.h"
#include "platform/FileLocation.h"
#include "platform/FileNameCodec.h"
#include "platform/PathLookup.h"
#include "platform/ReplacementFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSize>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>

#include <png.h>
#include <sys/stat.h>
#include <unistd.h>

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

QString cannotRead(const QString &path, const QString &why)
{
    return QStringLiteral("cannot read '%1': %2").arg(shownFileName(path), why);
}

QString cannotWrite(const QString &path, const QString &why)
{
    return QStringLiteral("cannot write '%1': %2").arg(shownFileName(path), why);
}

QString cannotRender(const QString &path, const QString &why)
{
    return QStringLiteral("cannot render '%1': %2").arg(shownFileName(path), why);
}

namespace {

// The program's samples run to 32768, 16-bit files to 65535.
std::uint16_t toFileScale(std::uint16_t v)
{
    const std::uint32_t c = v > 32768 ? 32768u : v;
    return std::uint16_t((c * 65535u + 16384u) / 32768u);
}

// The regular file at path opened for reading in its folder (which
// location keeps, when given), never waiting on a pipe or a device. False
// with a message naming it and the system's reason.
bool openInput(const QString &path, QFile &file, QString &error, FileIdentity *identity = nullptr,
               FileLocation *location = nullptr)
{
    int systemError = 0;
    QString notRegular;
    const FileLocation found = FileLocation::of(path);
    const int fd = found.openRegular(systemError, notRegular, identity);
    if (location)
        *location = found;
    if (fd < 0) {
        error = notRegular.isEmpty() ? cannotRead(path, qt_error_string(systemError))
                                     : cannotRead(path, QStringLiteral("it is %1, not a regular file").arg(notRegular));
        return false;
    }
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        error = cannotRead(path, file.errorString());
        return false;
    }
    return true;
}

// The PNG at path, read from one open of it: its size from the header
// alone, or its pixels too.
bool readPngFile(const QString &path, bool withPixels, PngPicture &picture, QString &error,
                 FileIdentity *identity = nullptr, FileLocation *location = nullptr)
{
    QFile file;
    if (!openInput(path, file, error, identity, location))
        return false;
    QString why;
    if (!readPng(file, file.size(), withPixels, picture, why)) {
        error = cannotRead(path, why);
        return false;
    }
    return true;
}

bool loadPng(const QString &path, ToolImage &image, QString &error)
{
    FileIdentity identity;
    FileLocation location;
    PngPicture picture;
    if (!readPngFile(path, true, picture, error, &identity, &location))
        return false;
    int lookError = 0;
    if (!location.stillHolds(identity, lookError)) {
        error = cannotRead(path, lookError != 0
                                     ? qt_error_string(lookError)
                                     : ImageIOException::changedMeanwhile(QFileInfo(path).fileName()).message());
        return false;
    }
    image.path = path;
    image.location = location;
    image.identity = identity;
    image.layout = picture.alpha ? PixelLayout::rgba() : PixelLayout::rgb();
    image.pixels = picture.pixels;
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

// What the PNG writer needs of the result, row by row.
struct PngRows
{
    const BFImageBuffer *result = nullptr;
    const RowGate *gate = nullptr;
    int first = 0;      // sample index of red
    int alphaIndex = 0; // sample index of alpha, when there is one
    bool alpha = false;
    bool direct = false; // 8-bit rows already laid out as the file's
    unsigned char *row = nullptr; // room for one packed row otherwise
};

// The file's row y: the result's own row, or the row packed into rows.row.
const unsigned char *pngRow(const PngRows &rows, int y)
{
    const BFImageBuffer &result = *rows.result;
    const unsigned char *s = result.rowAddress(result.bounds.top + y);
    if (rows.direct)
        return s;
    const int w = result.bounds.width();
    if (result.bytesPerSample == 2) {
        const auto *s16 = reinterpret_cast<const std::uint16_t *>(s);
        unsigned char *d = rows.row;
        for (int x = 0; x < w; ++x, s16 += result.samplesPerPixel) {
            // Big-endian, as PNG stores its samples.
            for (int c = 0; c < (rows.alpha ? 4 : 3); ++c) {
                const std::uint16_t v = toFileScale(s16[c < 3 ? rows.first + c : rows.alphaIndex]);
                *d++ = (unsigned char)(v >> 8);
                *d++ = (unsigned char)(v & 0xff);
            }
        }
    } else {
        unsigned char *d = rows.row;
        for (int x = 0; x < w; ++x, s += result.samplesPerPixel) {
            for (int c = 0; c < 3; ++c)
                *d++ = s[rows.first + c];
            if (rows.alpha)
                *d++ = s[rows.alphaIndex];
        }
    }
    return rows.row;
}

void pngWrite(png_structp png, png_bytep data, png_size_t length)
{
    auto *device = static_cast<QIODevice *>(png_get_io_ptr(png));
    if (device->write(reinterpret_cast<const char *>(data), qint64(length)) != qint64(length))
        png_error(png, "write failed");
}

void pngFlush(png_structp)
{
}

void pngError(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void pngWarning(png_structp, png_const_charp)
{
}

enum class PngResult { Written, Failed, Unfinished };

// libpng leaves by longjmp on an error: nothing here may need destroying.
PngResult writePng(png_structp png, png_infop info, QIODevice *device, const PngRows &rows)
{
    if (setjmp(png_jmpbuf(png)))
        return PngResult::Failed;
    const BFImageBuffer &result = *rows.result;
    const int h = result.bounds.height();
    png_set_write_fn(png, device, pngWrite, pngFlush);
    png_set_IHDR(png, info, png_uint_32(result.bounds.width()), png_uint_32(h), result.bytesPerSample * 8,
                 rows.alpha ? PNG_COLOR_TYPE_RGB_ALPHA : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // Enlargements are large and smooth: the cheapest filter that still
    // predicts them and the fastest deflate level leave the file about a
    // fifth larger than the slowest settings would, in a small part of the
    // time.
    png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
    png_set_compression_level(png, 1);
    png_set_compression_buffer_size(png, 1 << 20);
    png_write_info(png, info);
    for (int y = 0; y < h; ++y) {
        if (rows.gate && !rows.gate->waitFor(y + 1))
            return PngResult::Unfinished;
        png_write_row(png, pngRow(rows, y));
    }
    png_write_end(png, info);
    return PngResult::Written;
}

ToolSave savePng(const QString &outputPath, const ToolImage &input, const boost::shared_ptr<BFImageBuffer> &result,
                 const PixelLayout &layout, const RowGate *gate, const FileLocation &outputFolder, QString &error)
{
    PngRows rows;
    rows.result = result.get();
    rows.gate = gate;
    rows.alpha = layout.hasAlpha;
    rows.first = layout.colourOffset();
    rows.alphaIndex = layout.alphaIndex();
    const int channels = rows.alpha ? 4 : 3;
    rows.direct = result->bytesPerSample == 1 && result->samplesPerPixel == channels && rows.first == 0 &&
                  (!rows.alpha || rows.alphaIndex == 3);
    std::unique_ptr<unsigned char[]> packed;
    if (!rows.direct) {
        packed.reset(new unsigned char[std::size_t(result->bounds.width()) * std::size_t(channels) *
                                       std::size_t(result->bytesPerSample)]);
        rows.row = packed.get();
    }

    // The writer's own report of a failure may be vague or missing; the
    // file keeps the system's reason and refuses to replace the target.
    // Written over the input: into the folder it was read from, and only
    // while it is still what was read.
    const bool overInput = input.location.isValid() &&
                           absolutePathAsTheSystemReadsIt(outputPath) == absolutePathAsTheSystemReadsIt(input.path);
    const FileLocation target = overInput               ? input.location
                                : outputFolder.isValid() ? outputFolder
                                                         : FileLocation::of(outputPath);
    ReplacementFile file(target);
    if (input.identity.known && (overInput || target.identity().sameFile(input.identity)))
        file.setExpectedTarget(input.identity);
    if (!file.create()) {
        error = cannotWrite(outputPath,
                            file.folderGone()
                                ? ImageIOException::folderDeletedMeanwhile(QFileInfo(outputPath).fileName()).message()
                                : file.errorString());
        return ToolSave::Failed;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        throw std::bad_alloc();
    }
    const PngResult written = writePng(png, info, &file, rows);
    png_destroy_write_struct(&png, &info);
    if (written == PngResult::Unfinished) {
        error = cannotWrite(outputPath, QStringLiteral("the image was not finished"));
        return ToolSave::Failed;
    }
    if (written == PngResult::Failed) {
        error =
            cannotWrite(outputPath, file.systemError() ? file.errorString() : QStringLiteral("the PNG writer failed"));
        return ToolSave::Failed;
    }
    if (!file.commit()) {
        if (file.interrupted())
            return ToolSave::Stopped;
        const QString name = QFileInfo(outputPath).fileName();
        if (file.replacedUnconfirmed()) {
            error = ImageIOException::replacedUnconfirmed(outputPath, file.errorString()).message();
            return ToolSave::Failed;
        }
        error =
            cannotWrite(outputPath, file.targetChanged()   ? ImageIOException::changedMeanwhile(name).message()
                                    : file.folderChanged() ? ImageIOException::folderChangedMeanwhile(name).message()
                                    : file.folderGone()    ? ImageIOException::folderDeletedMeanwhile(name).message()
                                                           : file.errorString());
        return ToolSave::Failed;
    }
    return ToolSave::Saved;
}

} // namespace

bool outputSizeFits(const QString &outputPath, int width, int height, QString &error)
{
    try {
        ImageIO::checkOutputSize(outputPath, width, height);
    } catch (const ImageIOException &e) {
        error = cannotWrite(outputPath, e.message());
        return false;
    }
    return true;
}

namespace {

bool isReadableFile(const QString &path, QString &error)
{
    QFile file;
    return openInput(path, file, error);
}

} // namespace

bool checkToolOutputFolder(const QString &outputPath, QString &error)
{
    // The folder as the system reads the path: everything before its last
    // name, looked up whatever its length.
    const int slash = outputPath.lastIndexOf(QLatin1Char('/'));
    const QString folder =
        slash < 0 ? QStringLiteral(".") : slash == 0 ? QStringLiteral("/") : outputPath.left(slash);
    struct stat status;
    const bool found = pathStatus(folder, status);
    // A folder removed while something still stands in it (the working
    // folder the shell entered) is still looked at, but with no link left
    // nothing can be made in it: it is missing as well.
    if (found && S_ISDIR(status.st_mode) && status.st_nlink > 0)
        return true;
    const int systemError = found ? (S_ISDIR(status.st_mode) ? ENOENT : ENOTDIR) : errno;
    error = cannotWrite(outputPath, systemError == ENOENT || systemError == ENOTDIR
                                        ? QStringLiteral("no such folder")
                                        : QStringLiteral("its folder cannot be looked at: %1")
                                              .arg(qt_error_string(systemError)));
    return false;
}

bool checkToolOutput(const QString &outputPath, QString &error, FileLocation *found)
{
    // Looked at where the output will be written: the folder is opened once
    // and the name looked at in it, so that a folder changed in between
    // cannot make two looks disagree.
    struct stat link;
    const bool isLink = pathStatus(outputPath, link, false) && S_ISLNK(link.st_mode);
    const FileLocation location = FileLocation::of(outputPath);
    if (found)
        *found = location;
    if (!location.isValid()) {
        error = isLink
                    ? cannotWrite(
                          outputPath,
                          QStringLiteral("it is a link that leads nowhere (%1)").arg(qt_error_string(location.error())))
                    : cannotWrite(outputPath, qt_error_string(location.error()));
        return false;
    }
    struct stat target;
    if (!location.status(target))
        return true; // a new file
    const QString type = describeFileType(target.st_mode);
    if (type.isEmpty())
        return true;
    error = cannotWrite(
        outputPath,
        QStringLiteral("it is %1%2, not a regular file").arg(isLink ? QStringLiteral("a link to ") : QString(), type));
    return false;
}

bool readToolImageSize(const QString &path, int &width, int &height, QString &error)
{
    // A PNG is read from the one open that looks at it.
    if (toolFileFormat(path) != ToolFileFormat::Png && !isReadableFile(path, error))
        return false;
    switch (toolFileFormat(path)) {
    case ToolFileFormat::Png: {
        PngPicture picture;
        if (!readPngFile(path, false, picture, error))
            return false;
        width = picture.width;
        height = picture.height;
        return true;
    }
    case ToolFileFormat::Jpeg:
    case ToolFileFormat::Tiff:
        try {
            const QSize size = ImageIO::readImageSize(path);
            width = size.width();
            height = size.height();
        } catch (const ImageIOException &e) {
            error = cannotRead(path, e.message());
            return false;
        }
        return true;
    default:
        error = cannotRead(path, QStringLiteral("unsupported format (JPEG, TIFF or PNG)"));
        return false;
    }
}

bool loadToolImage(const QString &path, ToolImage &image, QString &error)
{
    image.format = toolFileFormat(path);
    // A PNG is read from the one open that looks at it.
    if (image.format != ToolFileFormat::Png && !isReadableFile(path, error))
        return false;
    switch (image.format) {
    case ToolFileFormat::Png:
        return loadPng(path, image, error);
    case ToolFileFormat::Jpeg:
    case ToolFileFormat::Tiff:
        try {
            image.io.reset(new ImageIO());
            image.io->load(path);
        } catch (const ImageIOException &e) {
            error = cannotRead(path, e.message());
            return false;
        }
        image.pixels = image.io->image;
        image.layout = PixelLayout::rgb();
        return true;
    default:
        error = cannotRead(path, QStringLiteral("unsupported format (JPEG, TIFF or PNG)"));
        return false;
    }
}

ToolSave saveToolImage(ToolImage &input, const QString &inputPath, const QString &outputPath,
                       const FilterParameters &parameters, const boost::shared_ptr<BFImageBuffer> &result,
                       const PixelLayout &layout, QString &error, const RowGate *gate,
                       const FileLocation &outputFolder)
{
    const ToolFileFormat format = toolFileFormat(outputPath);
    if (format == ToolFileFormat::Png)
        return savePng(outputPath, input, result, layout, gate, outputFolder, error);
    if (format == ToolFileFormat::Unsupported) {
        error = cannotWrite(outputPath, QStringLiteral("unsupported format (JPEG, TIFF or PNG)"));
        return ToolSave::Failed;
    }
    try {
        // A PNG input has no metadata to carry; its defaults serve.
        ImageIO fresh;
        ImageIO &io = input.io ? *input.io : fresh;
        const QString metadataSource = input.io ? inputPath : QString();
        // Without its alpha the result is a copy, made once all of it is there.
        if (layout.hasAlpha && gate && !gate->waitFor(result->bounds.height())) {
            error = cannotWrite(outputPath, QStringLiteral("the image was not finished"));
            return ToolSave::Failed;
        }
        io.save(metadataSource, outputPath, parameters, withoutAlpha(result, layout), 0.9f,
                layout.hasAlpha ? nullptr : gate, outputFolder);
    } catch (const ImageIOException &e) {
        if (e.stoppedByRequest())
            return ToolSave::Stopped;
        error = cannotWrite(outputPath, e.message());
        return ToolSave::Failed;
    }
    return ToolSave::Saved;
}
