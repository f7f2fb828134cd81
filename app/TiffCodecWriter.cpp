// Encoding a TIFF with libtiff into a Qt device.
#include "app/TiffCodec.h"

#include "app/RowGate.h"
#include "app/TiffCodecInternal.h"
#include "engine/kernels/RowStripes.h"
#include "image/Allocation.h"
#include "image/SampleMath.h"

#include <QBuffer>
#include <QIODevice>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace TiffCodecDetail;

namespace {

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
