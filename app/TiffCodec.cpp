// TIFF through libtiff: decoding from a path, encoding to a Qt device.
#include "app/TiffCodec.h"

#include "app/DecodeLimits.h"
#include "app/ImageIOException.h"
#include "app/RowGate.h"
#include "engine/kernels/RowStripes.h"
#include "image/Allocation.h"
#include "image/SampleMath.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <array>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <tiffio.h>
#include <unistd.h>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ImageIO", text);
}

// The first error libtiff reports on a handle; warnings are dropped.
struct Messages
{
    bool hasError = false;
    // The first error came of memory the system refused libtiff (its
    // allocations leave ENOMEM in errno), not of the file.
    bool outOfMemory = false;
    char firstError[256] = {};

    QString text() const
    {
        return hasError ? QString::fromLocal8Bit(firstError) : tr("unknown TIFF error");
    }
};

int onError(TIFF *, void *user, const char *module, const char *format, va_list ap)
{
    auto *m = static_cast<Messages *>(user);
    if (!m->hasError) {
        m->hasError = true;
        m->outOfMemory = errno == ENOMEM;
        std::vsnprintf(m->firstError, sizeof m->firstError, format, ap);
    }
    return 1;
}

int onWarning(TIFF *, void *, const char *, const char *, va_list)
{
    return 1;
}

// What a read that libtiff failed means: memory it could not have is
// std::bad_alloc, as anywhere else; anything else is damage.
[[noreturn]] void throwUnreadable(const Messages &messages)
{
    if (messages.outOfMemory)
        throw std::bad_alloc();
    throw ImageIOException(3);
}

// Caps any single allocation inside libtiff (tag arrays, strip buffers), so
// that a hostile tag count cannot make it reserve gigabytes.
constexpr tmsize_t maxLibraryAllocation = tmsize_t(512) << 20;

class Options
{
public:
    explicit Options(Messages &messages) : m_options(TIFFOpenOptionsAlloc())
    {
        TIFFOpenOptionsSetErrorHandlerExtR(m_options, onError, &messages);
        TIFFOpenOptionsSetWarningHandlerExtR(m_options, onWarning, nullptr);
        TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, maxLibraryAllocation);
    }
    ~Options() { TIFFOpenOptionsFree(m_options); }
    Options(const Options &) = delete;
    Options &operator=(const Options &) = delete;
    TIFFOpenOptions *get() const { return m_options; }

private:
    TIFFOpenOptions *m_options;
};

class Handle
{
public:
    explicit Handle(TIFF *tif) : m_tif(tif) {}
    ~Handle()
    {
        if (m_tif)
            TIFFClose(m_tif);
    }
    Handle(const Handle &) = delete;
    Handle &operator=(const Handle &) = delete;
    TIFF *get() const { return m_tif; }
    void reset(TIFF *tif)
    {
        if (m_tif)
            TIFFClose(m_tif);
        m_tif = tif;
    }
    TIFF *release()
    {
        TIFF *tif = m_tif;
        m_tif = nullptr;
        return tif;
    }

private:
    TIFF *m_tif;
};

// Null when libtiff refuses the open regular file; libtiff reads a
// duplicate of file from its start, and file stays open.
TIFF *openForReading(int file, Messages &messages)
{
    const int fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw ImageIOException::readFailure(errno);
    if (::lseek(fd, 0, SEEK_SET) < 0) {
        const int error = errno;
        ::close(fd);
        throw ImageIOException::readFailure(error);
    }
    Options options(messages);
    errno = 0;
    TIFF *tif = TIFFFdOpenExt(fd, "image", "r", options.get());
    if (!tif)
        ::close(fd);
    return tif;
}

// (v * 32768 + 32767) / 65535 for every 16-bit value: 0, 65534 and 65535
// become 0, 32767 and 32768. In 64 bits, since v * 32768 passes 2^31.
const std::array<unsigned short, 65536> &sixteenBitScale()
{
    static const std::array<unsigned short, 65536> table = [] {
        std::array<unsigned short, 65536> t{};
        for (std::uint64_t v = 0; v < 65536; ++v)
            t[v] = static_cast<unsigned short>((v * 32768 + 32767) / 65535);
        return t;
    }();
    return table;
}

// Copies n pixels of channels samples each from a decoded run (srcStep
// samples apart) into the image row (3 samples apart), starting at the
// image's channel firstChannel.
void storeRun(const unsigned char *src, int srcStep, int channels, unsigned char *dstRow,
              int firstChannel, int n, int bytesPerSample)
{
    if (bytesPerSample == 1) {
        if (channels == 3 && srcStep == 3) {
            std::memcpy(dstRow, src, std::size_t(n) * 3);
            return;
        }
        for (int x = 0; x < n; ++x)
            for (int c = 0; c < channels; ++c)
                dstRow[x * 3 + firstChannel + c] = src[x * srcStep + c];
        return;
    }
    const auto &scale = sixteenBitScale();
    auto *dst = reinterpret_cast<unsigned short *>(dstRow);
    for (int x = 0; x < n; ++x)
        for (int c = 0; c < channels; ++c) {
            unsigned short v;
            std::memcpy(&v, src + (std::size_t(x) * srcStep + c) * 2, 2);
            dst[x * 3 + firstChannel + c] = scale[v];
        }
}

double maxExpansion(int compression)
{
    switch (compression) {
    case COMPRESSION_NONE:
        return 1.0;
    case COMPRESSION_PACKBITS:
        return 64.0; // two bytes give at most 128
    case COMPRESSION_LZW:
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
        return 2048.0; // deflate stops near 1032, 12-bit LZW near 1400
    default:
        return 4096.0;
    }
}

void readStrips(TIFF *tif, BFImageBuffer &image, bool planar, const Messages &messages)
{
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    const int channels = planar ? 1 : 3;
    const std::int64_t needed = std::int64_t(width) * channels * image.bytesPerSample;
    const std::int64_t lineBytes = std::int64_t(TIFFScanlineSize64(tif));
    if (lineBytes < needed)
        throw ImageIOException(3);
    auto line = allocateArray<unsigned char>(std::size_t(lineBytes));
    for (int plane = 0; plane < (planar ? 3 : 1); ++plane)
        for (int y = 0; y < height; ++y) {
            if (TIFFReadScanline(tif, line.get(), std::uint32_t(y), std::uint16_t(plane)) < 0)
                throwUnreadable(messages);
            storeRun(line.get(), channels, channels, image.rowAddress(y), plane, width,
                     image.bytesPerSample);
        }
}

void readTiles(TIFF *tif, BFImageBuffer &image, bool planar, const Messages &messages)
{
    std::uint32_t tileWidth = 0, tileHeight = 0;
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) ||
        !TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight) || tileWidth == 0 || tileHeight == 0)
        throw ImageIOException(3);
    const int channels = planar ? 1 : 3;
    const std::int64_t tileBytes = std::int64_t(TIFFTileSize64(tif));
    const std::int64_t needed =
        std::int64_t(tileWidth) * tileHeight * channels * image.bytesPerSample;
    if (tileBytes < needed || tileBytes > maxLibraryAllocation)
        throw ImageIOException(3);
    auto tile = allocateArray<unsigned char>(std::size_t(tileBytes));
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    const std::size_t tileRowBytes = std::size_t(tileWidth) * channels * image.bytesPerSample;
    for (int plane = 0; plane < (planar ? 3 : 1); ++plane)
        for (std::int64_t ty = 0; ty < height; ty += tileHeight)
            for (std::int64_t tx = 0; tx < width; tx += tileWidth) {
                if (TIFFReadTile(tif, tile.get(), std::uint32_t(tx), std::uint32_t(ty), 0,
                                 std::uint16_t(plane)) < 0)
                    throwUnreadable(messages);
                const int rows = int(std::min<std::int64_t>(tileHeight, height - ty));
                const int cols = int(std::min<std::int64_t>(tileWidth, width - tx));
                for (int r = 0; r < rows; ++r)
                    storeRun(tile.get() + std::size_t(r) * tileRowBytes, channels, channels,
                             image.pixelAddress(int(tx), int(ty) + r), plane, cols,
                             image.bytesPerSample);
            }
}

// Libtiff reads and writes the output through these, so that the file can
// be any Qt device.
struct DeviceIO
{
    QIODevice *device = nullptr;
    bool failed = false;
};

tmsize_t deviceRead(thandle_t h, void *buffer, tmsize_t size)
{
    return tmsize_t(static_cast<DeviceIO *>(h)->device->read(static_cast<char *>(buffer), size));
}

tmsize_t deviceWrite(thandle_t h, void *buffer, tmsize_t size)
{
    auto *io = static_cast<DeviceIO *>(h);
    const qint64 n = io->device->write(static_cast<const char *>(buffer), size);
    if (n != size)
        io->failed = true;
    return tmsize_t(n);
}

toff_t deviceSeek(thandle_t h, toff_t offset, int whence)
{
    QIODevice *d = static_cast<DeviceIO *>(h)->device;
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = d->pos();
    else if (whence == SEEK_END)
        base = d->size();
    const qint64 pos = base + qint64(offset);
    if (pos < 0 || !d->seek(pos)) {
        static_cast<DeviceIO *>(h)->failed = true;
        return toff_t(-1);
    }
    return toff_t(pos);
}

int deviceClose(thandle_t)
{
    return 0;
}

toff_t deviceSize(thandle_t h)
{
    return toff_t(static_cast<DeviceIO *>(h)->device->size());
}

int deviceMap(thandle_t, void **, toff_t *)
{
    return 0;
}

void deviceUnmap(thandle_t, void *, toff_t) {}

const int carriedTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                               TIFFTAG_MODEL,        TIFFTAG_PAGENAME,         TIFFTAG_SOFTWARE,
                               TIFFTAG_DATETIME,     TIFFTAG_ARTIST,           TIFFTAG_HOSTCOMPUTER,
                               TIFFTAG_COPYRIGHT};

int dataWidthOf(TIFF *tif, std::uint32_t tag)
{
    const TIFFField *field = TIFFFieldWithTag(tif, tag);
    const int width = field ? TIFFDataWidth(TIFFFieldDataType(field)) : 0;
    return width > 0 ? width : 1;
}

} // namespace

DecodedImage TiffCodec::decode(int file)
{
    Messages messages;
    Handle handle(openForReading(file, messages));
    TIFF *tif = handle.get();
    if (!tif)
        throwUnreadable(messages);

    std::uint32_t width = 0, height = 0;
    std::uint16_t samples = 1, bits = 1, format = SAMPLEFORMAT_UINT, planar = PLANARCONFIG_CONTIG;
    std::uint16_t compression = COMPRESSION_NONE, photometric = 0;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) ||
        !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
        throwUnreadable(messages);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &format);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    const bool hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) != 0;

    if (samples != 3 || !hasPhotometric ||
        (photometric != PHOTOMETRIC_RGB && photometric != PHOTOMETRIC_YCBCR))
        throw ImageIOException(4);
    if ((bits != 8 && bits != 16) || format != SAMPLEFORMAT_UINT)
        throw ImageIOException(5);
    if (!TIFFIsCODECConfigured(compression))
        throw ImageIOException(6);
    if (photometric == PHOTOMETRIC_YCBCR) {
        // Only JPEG compressed YCbCr has a converter in libtiff.
        if (compression != COMPRESSION_JPEG ||
            !TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB))
            throw ImageIOException(4);
    }

    const int bytesPerSample = bits / 8;
    struct stat fileStatus;
    const std::int64_t fileBytes = ::fstat(file, &fileStatus) == 0 ? std::int64_t(fileStatus.st_size) : 0;
    DecodeLimits::check(width, height, std::int64_t(width) * height * 3 * bytesPerSample,
                        fileBytes, maxExpansion(compression));

    DecodedImage out;
    out.compression = compression;
    out.bitsPerSample = bits;

    std::uint16_t orientation = 0;
    if (TIFFGetField(tif, TIFFTAG_ORIENTATION, &orientation))
        out.orientation = orientation;

    float xres = 0.0f, yres = 0.0f;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    if (unit != RESUNIT_NONE && TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xres) &&
        TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yres) && std::isfinite(xres) && xres > 0 &&
        std::isfinite(yres) && yres > 0) {
        const double scale = unit == RESUNIT_CENTIMETER ? 2.54 : 1.0;
        out.dpiX = double(xres) * scale;
        out.dpiY = double(yres) * scale;
    }

    std::uint32_t iccLength = 0;
    void *icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0)
        out.iccProfile = QByteArray(static_cast<const char *>(icc), int(iccLength));
    // Tag 700 may be of any size: a packet larger than any photo holds is
    // refused before it is copied.
    std::uint32_t xmpLength = 0;
    void *xmp = nullptr;
    if (TIFFGetField(tif, TIFFTAG_XMLPACKET, &xmpLength, &xmp) && xmp && xmpLength > 0) {
        DecodeLimits::checkXmpSize(xmpLength);
        out.xmpPacket = QByteArray(static_cast<const char *>(xmp), int(xmpLength));
    }

    out.pixels.reset(new BFImageBuffer(Rect(0, 0, int(width), int(height)), bytesPerSample, 3));
    const bool separate = planar == PLANARCONFIG_SEPARATE;
    if (TIFFIsTiled(tif))
        readTiles(tif, *out.pixels, separate, messages);
    else
        readStrips(tif, *out.pixels, separate, messages);
    return out;
}

void TiffCodec::readHeader(int file, int &width, int &height, int &orientation)
{
    Messages messages;
    Handle handle(openForReading(file, messages));
    TIFF *tif = handle.get();
    std::uint32_t w = 0, h = 0;
    if (!tif || !TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h))
        throwUnreadable(messages);
    if (w > std::uint32_t(INT_MAX) || h > std::uint32_t(INT_MAX))
        throw ImageIOException(3);
    std::uint16_t tag = 0;
    width = int(w);
    height = int(h);
    orientation = TIFFGetField(tif, TIFFTAG_ORIENTATION, &tag) && tag >= 1 && tag <= 8 ? tag : 0;
}

namespace {

// The fields of the original that describe the picture rather than how
// its samples are stored, and so still hold for the enlargement.
void readDescriptiveFields(TIFF *tif, CarriedMetadata &carried)
{
    std::uint16_t fillOrder = 0;
    if (TIFFGetField(tif, TIFFTAG_FILLORDER, &fillOrder) &&
        (fillOrder == FILLORDER_MSB2LSB || fillOrder == FILLORDER_LSB2MSB))
        carried.tiffFillOrder = fillOrder;
    std::uint16_t page = 0, pages = 0;
    if (TIFFGetField(tif, TIFFTAG_PAGENUMBER, &page, &pages))
        carried.tiffPageNumber = {page, pages};
    float x = 0.0f, y = 0.0f;
    std::uint16_t unit = RESUNIT_INCH;
    TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
    // The output states inches; a position in centimetres is converted.
    if (unit != RESUNIT_NONE && TIFFGetField(tif, TIFFTAG_XPOSITION, &x) && TIFFGetField(tif, TIFFTAG_YPOSITION, &y) &&
        std::isfinite(x) && std::isfinite(y)) {
        const float scale = unit == RESUNIT_CENTIMETER ? 1.0f / 2.54f : 1.0f;
        carried.tiffPosition = {x * scale, y * scale};
    }
    const auto floats = [tif](std::uint32_t tag, int count, QVector<float> &out) {
        float *values = nullptr;
        if (!TIFFGetField(tif, tag, &values) || !values)
            return;
        for (int i = 0; i < count; ++i)
            if (!std::isfinite(values[i]))
                return;
        out = QVector<float>(values, values + count);
    };
    floats(TIFFTAG_WHITEPOINT, 2, carried.tiffWhitePoint);
    floats(TIFFTAG_PRIMARYCHROMATICITIES, 6, carried.tiffPrimaryChromaticities);
    std::uint16_t photometric = 0;
    // For YCbCr originals the field describes the coding, which the output
    // does not use.
    if (TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric) && photometric == PHOTOMETRIC_RGB)
        floats(TIFFTAG_REFERENCEBLACKWHITE, 6, carried.tiffReferenceBlackWhite);
    std::uint16_t bits = 0, samples = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
    std::uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if ((bits == 8 || bits == 16) && samples == 3 &&
        TIFFGetField(tif, TIFFTAG_TRANSFERFUNCTION, &red, &green, &blue) && red && green && blue) {
        const int entries = 1 << bits;
        carried.tiffTransferBits = bits;
        carried.tiffTransferFunction.reserve(3 * entries);
        for (const std::uint16_t *table : {red, green, blue})
            for (int i = 0; i < entries; ++i)
                carried.tiffTransferFunction.append(table[i]);
    }
}

} // namespace

CarriedMetadata TiffCodec::readCarriedMetadata(int file)
{
    CarriedMetadata carried;
    Messages messages;
    Handle handle(nullptr);
    try {
        handle.reset(openForReading(file, messages));
    } catch (const ImageIOException &) {
        return carried;
    }
    TIFF *tif = handle.get();
    if (!tif)
        return carried;
    readDescriptiveFields(tif, carried);
    for (int tag : carriedTextTags) {
        char *text = nullptr;
        if (TIFFGetField(tif, std::uint32_t(tag), &text) && text && *text)
            carried.tiffTextTags.append(qMakePair(tag, QByteArray(text)));
    }
    std::uint32_t count = 0;
    void *data = nullptr;
    if (TIFFGetField(tif, TIFFTAG_RICHTIFFIPTC, &count, &data) && data && count > 0) {
        const std::int64_t bytes = std::int64_t(count) * dataWidthOf(tif, TIFFTAG_RICHTIFFIPTC);
        if (bytes <= (std::int64_t(1) << 24))
            carried.tiffIptc = QByteArray(static_cast<const char *>(data), int(bytes));
    }
    const int fd = ::fcntl(file, F_DUPFD_CLOEXEC, 0);
    QFile device;
    if (fd >= 0 && device.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        carried.exif = readExifDirectories([&device](std::int64_t offset, std::int64_t size) {
            return device.seek(offset) ? device.read(size) : QByteArray();
        });
    else if (fd >= 0)
        ::close(fd);
    return carried;
}

bool TiffCodec::acceptsResolution(double dpi)
{
    return std::isfinite(dpi) && dpi > 0.0 && dpi < 1.0e9;
}

namespace {

// Row y of the image as the file stores it: red, green and blue, 16-bit
// samples at the file's full scale.
void packRow(const BFImageBuffer &image, int y, unsigned char *row)
{
    const int width = image.bounds.width();
    const int step = image.samplesPerPixel;
    const unsigned char *src = image.rowAddress(image.bounds.top + y);
    if (image.bytesPerSample == 1) {
        if (step == 3) {
            std::memcpy(row, src, std::size_t(width) * 3);
            return;
        }
        unsigned char *dst = row;
        for (int x = 0; x < width; ++x, src += step, dst += 3)
            std::memcpy(dst, src, 3);
        return;
    }
    const auto *s16 = reinterpret_cast<const unsigned short *>(src);
    auto *d16 = reinterpret_cast<unsigned short *>(row);
    for (int x = 0; x < width; ++x, s16 += step, d16 += 3)
        for (int c = 0; c < 3; ++c)
            d16[c] = static_cast<unsigned short>((std::uint32_t(clampTo16BitScale(s16[c])) * 65535u + 0x4000u) >> 15);
}

// Rows of strips compressed together on one thread, and rows of strips
// taken from the image at a time: enough work to share, little memory.
constexpr int kChunkRows = 32;
constexpr int kBatchRows = 1024;

// Which of the output's fields libtiff refused.
enum class StripFields { Set, LayoutRefused, CompressionRefused };

// The fields that decide how strips are encoded. The output and the
// strips compressed ahead of it both take them from here: strips made
// under other settings would not match the output's directory.
StripFields setStripFields(TIFF *tif, int width, int height, int bytesPerSample, std::uint16_t compression,
                           int fillOrder)
{
    // The bit order within each byte: libtiff reverses the bytes of every
    // strip it codes when the original stated the other order.
    if (fillOrder != 0 && !TIFFSetField(tif, TIFFTAG_FILLORDER, std::uint16_t(fillOrder)))
        return StripFields::LayoutRefused;
    if (!(TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width)) &&
          TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(height)) &&
          TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3) &&
          TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bytesPerSample * 8) &&
          TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT) &&
          TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB) &&
          TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG)))
        return StripFields::LayoutRefused;
    bool ok = TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    if (ok && (compression == COMPRESSION_LZW || compression == COMPRESSION_ADOBE_DEFLATE))
        ok = TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    return ok ? StripFields::Set : StripFields::CompressionRefused;
}

// Strips [first, first + count) compressed by a private libtiff handle with
// the output's settings, as that handle writes them: each strip is
// compressed on its own, so its bytes are the ones the output would get.
// Empty when libtiff fails.
std::vector<QByteArray> compressStrips(const BFImageBuffer &image, std::uint16_t compression, int fillOrder,
                                       std::uint32_t rowsPerStrip, int first, int count)
{
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    const int top = int(std::int64_t(first) * rowsPerStrip);
    const int bottom = int(std::min<std::int64_t>(height, std::int64_t(first + count) * rowsPerStrip));
    const std::size_t rowBytes = std::size_t(width) * 3 * std::size_t(image.bytesPerSample);

    QBuffer memory;
    memory.open(QIODevice::ReadWrite);
    Messages messages;
    DeviceIO io;
    io.device = &memory;
    TIFF *opened = nullptr;
    {
        Options options(messages);
        opened = TIFFClientOpenExt("strips", "w", &io, deviceRead, deviceWrite, deviceSeek, deviceClose, deviceSize,
                                   deviceMap, deviceUnmap, options.get());
    }
    if (!opened)
        return {};
    Handle handle(opened);
    TIFF *tif = handle.get();
    if (setStripFields(tif, width, bottom - top, image.bytesPerSample, compression, fillOrder) != StripFields::Set ||
        !TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerStrip))
        return {};
    std::vector<unsigned char> strip(rowBytes * rowsPerStrip);
    for (int k = 0; k < count; ++k) {
        const int r0 = top + int(std::int64_t(k) * rowsPerStrip);
        const int r1 = std::min(bottom, r0 + int(rowsPerStrip));
        for (int y = r0; y < r1; ++y)
            packRow(image, y, strip.data() + std::size_t(y - r0) * rowBytes);
        if (TIFFWriteEncodedStrip(tif, std::uint32_t(k), strip.data(), tmsize_t(rowBytes * std::size_t(r1 - r0))) < 0)
            return {};
    }
    const std::uint64_t *offsets = nullptr;
    const std::uint64_t *byteCounts = nullptr;
    if (!TIFFGetField(tif, TIFFTAG_STRIPOFFSETS, &offsets) || !TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &byteCounts) ||
        io.failed)
        return {};
    const QByteArray &written = memory.buffer();
    std::vector<QByteArray> strips;
    strips.reserve(std::size_t(count));
    for (int k = 0; k < count; ++k) {
        if (offsets[k] + byteCounts[k] > std::uint64_t(written.size()))
            return {};
        strips.push_back(written.mid(int(offsets[k]), int(byteCounts[k])));
    }
    return strips;
}

} // namespace

void TiffCodec::encode(QIODevice &device, const EncodeSettings &s)
{
    const BFImageBuffer &image = *s.pixels;
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    if (width < 1 || height < 1)
        throw ImageIOException::writeFailure(tr("Cannot set image size %1 x %2. Error code: %3.")
                                                 .arg(width)
                                                 .arg(height)
                                                 .arg(tr("empty image")),
                                             0);
    const int bytesPerSample = image.bytesPerSample;
    const std::int64_t pixelBytes = std::int64_t(width) * height * 3 * bytesPerSample;
    // Classic TIFF offsets are 32 bits; leave room for tags and strip tables.
    const char *mode = pixelBytes > 0xF0000000LL ? "w8" : "w";

    Messages messages;
    DeviceIO io;
    io.device = &device;
    TIFF *opened = nullptr;
    {
        Options options(messages);
        opened = TIFFClientOpenExt("output", mode, &io, deviceRead, deviceWrite, deviceSeek,
                                   deviceClose, deviceSize, deviceMap, deviceUnmap, options.get());
    }
    if (!opened) {
        // Opening writes the header already: a full disk shows up here.
        if (io.failed)
            throw ImageIOException::writeFailure(
                tr("Cannot initialize encoder. Error code: %1.").arg(device.errorString()),
                ImageIOException::systemErrorOf(device));
        throw ImageIOException(2);
    }
    Handle handle(opened);
    TIFF *tif = handle.get();

    auto failure = [&](const char *detail) {
        return ImageIOException::writeFailure(tr(detail).arg(io.failed ? device.errorString() : messages.text()),
                                              io.failed ? ImageIOException::systemErrorOf(device) : 0);
    };

    const std::uint16_t compression = std::uint16_t(s.tiffCompression);
    const int fillOrder = s.carried.tiffFillOrder;
    switch (setStripFields(tif, width, height, bytesPerSample, compression, fillOrder)) {
    case StripFields::LayoutRefused:
        throw failure(QT_TRANSLATE_NOOP("ImageIO", "Cannot initialize encoder. Error code: %1."));
    case StripFields::CompressionRefused:
        throw failure(
            QT_TRANSLATE_NOOP("ImageIO", "Cannot write property bag for TIFF. Error code: %1."));
    case StripFields::Set:
        break;
    }
    bool ok = TIFFSetField(tif, TIFFTAG_ORIENTATION, std::uint16_t(s.orientation)) &&
         TIFFSetField(tif, TIFFTAG_XRESOLUTION, float(s.dpiX)) &&
         TIFFSetField(tif, TIFFTAG_YRESOLUTION, float(s.dpiY)) &&
         TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH) &&
         TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    if (ok && !s.iccProfile.isEmpty())
        ok = TIFFSetField(tif, TIFFTAG_ICCPROFILE, std::uint32_t(s.iccProfile.size()),
                          s.iccProfile.constData());
    for (const auto &tag : s.carried.tiffTextTags)
        ok = ok && TIFFSetField(tif, std::uint32_t(tag.first), tag.second.constData());
    const CarriedMetadata &c = s.carried;
    if (ok && c.tiffPageNumber.size() == 2)
        ok = TIFFSetField(tif, TIFFTAG_PAGENUMBER, c.tiffPageNumber[0], c.tiffPageNumber[1]);
    if (ok && c.tiffPosition.size() == 2)
        ok = TIFFSetField(tif, TIFFTAG_XPOSITION, double(c.tiffPosition[0])) &&
             TIFFSetField(tif, TIFFTAG_YPOSITION, double(c.tiffPosition[1]));
    if (ok && c.tiffWhitePoint.size() == 2)
        ok = TIFFSetField(tif, TIFFTAG_WHITEPOINT, c.tiffWhitePoint.constData());
    if (ok && c.tiffPrimaryChromaticities.size() == 6)
        ok = TIFFSetField(tif, TIFFTAG_PRIMARYCHROMATICITIES, c.tiffPrimaryChromaticities.constData());
    if (ok && c.tiffReferenceBlackWhite.size() == 6)
        ok = TIFFSetField(tif, TIFFTAG_REFERENCEBLACKWHITE, c.tiffReferenceBlackWhite.constData());
    // The tables map sample values: they hold only for samples of their
    // own depth.
    const int transferEntries = 1 << c.tiffTransferBits;
    if (ok && c.tiffTransferBits == bytesPerSample * 8 && c.tiffTransferFunction.size() == 3 * transferEntries)
        ok = TIFFSetField(tif, TIFFTAG_TRANSFERFUNCTION, c.tiffTransferFunction.constData(),
                          c.tiffTransferFunction.constData() + transferEntries,
                          c.tiffTransferFunction.constData() + 2 * transferEntries);
    // The EXIF and GPS directories follow the image; their pointers are
    // set once the file is complete and their place known.
    const bool hasExif = !s.carried.exif.exif.isEmpty();
    const bool hasGps = !s.carried.exif.gps.isEmpty();
    if (ok && hasExif)
        ok = TIFFSetField(tif, TIFFTAG_EXIFIFD, std::uint64_t(0));
    if (ok && hasGps)
        ok = TIFFSetField(tif, TIFFTAG_GPSIFD, std::uint64_t(0));
    if (ok && !s.xmpPacket.isEmpty())
        ok = TIFFSetField(tif, TIFFTAG_XMLPACKET, std::uint32_t(s.xmpPacket.size()), s.xmpPacket.constData());
    if (ok && !s.carried.tiffIptc.isEmpty()) {
        const int unit = dataWidthOf(tif, TIFFTAG_RICHTIFFIPTC);
        ok = TIFFSetField(tif, TIFFTAG_RICHTIFFIPTC,
                          std::uint32_t(s.carried.tiffIptc.size() / unit),
                          s.carried.tiffIptc.constData());
    }
    if (!ok)
        throw failure(
            QT_TRANSLATE_NOOP("ImageIO", "Cannot initialize property bag for TIFF. Error code: %1."));

    const auto unfinished = [&] {
        return ImageIOException::writeFailure(
            tr("Cannot write pixels. Error code: %1.").arg(tr("the image was not finished")), 0);
    };
    if (compression == COMPRESSION_NONE) {
        const std::size_t rowBytes = std::size_t(width) * 3 * bytesPerSample;
        auto row = allocateArray<unsigned char>(rowBytes);
        for (int y = 0; y < height; ++y) {
            if (s.rowGate && !s.rowGate->waitFor(y + 1))
                throw unfinished();
            // Without compression libtiff leaves the row alone: a row
            // already laid out as the file's is handed over as it is.
            unsigned char *data = row.get();
            if (bytesPerSample == 1 && image.samplesPerPixel == 3)
                data = image.rowAddress(image.bounds.top + y);
            else
                packRow(image, y, data);
            if (TIFFWriteScanline(tif, data, std::uint32_t(y), 0) < 0)
                throw failure(QT_TRANSLATE_NOOP("ImageIO", "Cannot write pixels. Error code: %1."));
        }
    } else {
        // Compression takes most of a large save, and strips are compressed
        // each on its own: they are compressed on all cores and written in
        // their order, the same bytes as one after the other.
        std::uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::max<std::uint32_t>(1, std::min<std::uint32_t>(rowsPerStrip, std::uint32_t(height)));
        const int stripsPerChunk = std::max(1, kChunkRows / int(rowsPerStrip));
        const int stripsPerBatch = std::max(stripsPerChunk, kBatchRows / int(rowsPerStrip));
        const int stripCount = int((std::int64_t(height) + rowsPerStrip - 1) / rowsPerStrip);
        for (int first = 0; first < stripCount;) {
            const int last = std::min(stripCount, first + stripsPerBatch);
            const int rows = int(std::min<std::int64_t>(height, std::int64_t(last) * rowsPerStrip));
            if (s.rowGate && !s.rowGate->waitFor(rows))
                throw unfinished();
            std::vector<std::vector<QByteArray>> chunks(std::size_t(chunkCount(last - first, stripsPerChunk)));
            runChunks(int(chunks.size()), [&](int c) {
                const int from = first + c * stripsPerChunk;
                chunks[std::size_t(c)] =
                    compressStrips(image, compression, fillOrder, rowsPerStrip, from,
                                   std::min(stripsPerChunk, last - from));
            });
            int strip = first;
            for (const auto &chunk : chunks) {
                if (chunk.empty())
                    throw failure(QT_TRANSLATE_NOOP("ImageIO", "Cannot write pixels. Error code: %1."));
                for (const QByteArray &bytes : chunk)
                    if (TIFFWriteRawStrip(tif, std::uint32_t(strip++), const_cast<char *>(bytes.constData()),
                                          tmsize_t(bytes.size())) < 0)
                        throw failure(QT_TRANSLATE_NOOP("ImageIO", "Cannot write pixels. Error code: %1."));
            }
            first = last;
        }
    }
    if (!TIFFWriteDirectory(tif) || io.failed)
        throw failure(QT_TRANSLATE_NOOP("ImageIO", "Cannot commit frame. Error code: %1."));
    // Closing flushes what libtiff still holds; a failure there is the
    // device's to report.
    TIFFClose(handle.release());
    if (io.failed)
        throw failure(QT_TRANSLATE_NOOP("ImageIO", "Cannot commit frame. Error code: %1."));
    if (!hasExif && !hasGps)
        return;
    std::int64_t end = device.size();
    if (end % 2 && device.seek(end) && device.write("", 1) == 1)
        ++end;
    std::int64_t exifOffset = 0, gpsOffset = 0;
    const QByteArray directories =
        layOutExifDirectories(s.carried.exif, end, mode[1] == '8', exifOffset, gpsOffset);
    if (end % 2 || !device.seek(end) || device.write(directories) != directories.size() ||
        !pointToExifDirectories(device, exifOffset, gpsOffset))
        throw ImageIOException::writeFailure(
            tr("Cannot write the EXIF metadata. Error code: %1.")
                .arg(ImageIOException::systemErrorOf(device) ? device.errorString() : tr("unreadable file")),
            ImageIOException::systemErrorOf(device));
}
