// TIFF through libtiff: what the reader, the metadata reader and the writer
// share, the size of a file's picture, and the metadata a rewritten file
// keeps.
#include "app/TiffCodec.h"

#include "app/TiffCodecInternal.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <new>

#include <fcntl.h>
#include <unistd.h>

namespace TiffCodecDetail {

namespace {

int onError(TIFF *, void *user, const char *, const char *format, va_list ap)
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

} // namespace

void throwUnreadable(const Messages &messages)
{
    if (messages.outOfMemory)
        throw std::bad_alloc();
    throw ImageIOException(3);
}

Options::Options(Messages &messages) : m_options(TIFFOpenOptionsAlloc())
{
    TIFFOpenOptionsSetErrorHandlerExtR(m_options, onError, &messages);
    TIFFOpenOptionsSetWarningHandlerExtR(m_options, onWarning, nullptr);
    TIFFOpenOptionsSetMaxSingleMemAlloc(m_options, maxLibraryAllocation);
}

Options::~Options()
{
    TIFFOpenOptionsFree(m_options);
}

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
    // Read, never mapped: a file that another program cuts short while it
    // is decoded would end the process at the first page of the mapping
    // past its end (SIGBUS), where a read fails. libtiff then holds a
    // strip's data in a buffer of its own, which it may not get: that is
    // memory, as the reader says (throwUnreadable).
    TIFF *tif = TIFFFdOpenExt(fd, "image", "rm", options.get());
    if (!tif)
        ::close(fd);
    return tif;
}

int dataWidthOf(TIFF *tif, std::uint32_t tag)
{
    const TIFFField *field = TIFFFieldWithTag(tif, tag);
    const int width = field ? TIFFDataWidth(TIFFFieldDataType(field)) : 0;
    return width > 0 ? width : 1;
}

} // namespace TiffCodecDetail

using namespace TiffCodecDetail;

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

const int carriedTextTags[] = {TIFFTAG_DOCUMENTNAME, TIFFTAG_IMAGEDESCRIPTION, TIFFTAG_MAKE,
                               TIFFTAG_MODEL,        TIFFTAG_PAGENAME,         TIFFTAG_SOFTWARE,
                               TIFFTAG_DATETIME,     TIFFTAG_ARTIST,           TIFFTAG_HOSTCOMPUTER,
                               TIFFTAG_COPYRIGHT};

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
