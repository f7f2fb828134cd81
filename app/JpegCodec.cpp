// JPEG through libjpeg: decoding from memory, encoding to a Qt device.
//
// libjpeg reports fatal errors by calling error_exit, which must not return;
// it longjmps back to the guard around each group of library calls. The
// code between a guard and the library holds no object with a destructor,
// so that the jump skips nothing that needs to run.
#include "app/JpegCodec.h"

#include "app/DecodeLimits.h"
#include "app/ExifBlock.h"
#include "app/ExifDirectories.h"
#include "app/ImageIOException.h"
#include "app/RowGate.h"
#include "image/SampleMath.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

static_assert(JpegCodec::maxSide == JPEG_MAX_DIMENSION, "libjpeg's limit");

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ImageIO", text);
}

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0; // msg_code of the fatal error, or of the truncation warning
    char message[JMSG_LENGTH_MAX] = {};
};

[[noreturn]] void onErrorExit(j_common_ptr cinfo)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    err->code = err->pub.msg_code;
    (*cinfo->err->format_message)(cinfo, err->message);
    std::longjmp(err->jump, 1);
}

// Warnings stay silent, except that data which ends early is an error:
// libjpeg would otherwise fill the missing part of the picture with grey.
void onEmitMessage(j_common_ptr cinfo, int level)
{
    auto *err = reinterpret_cast<ErrorManager *>(cinfo->err);
    if (level >= 0)
        return;
    err->pub.num_warnings++;
    const int code = err->pub.msg_code;
    if (code == JWRN_JPEG_EOF || code == JWRN_HIT_MARKER)
        onErrorExit(cinfo);
}

void installErrorManager(ErrorManager &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onErrorExit;
    err.pub.emit_message = onEmitMessage;
}

// Runs f; true when it returned, false when libjpeg jumped out of it. Kept
// out of line, so that the jump lands in a frame of its own and no local of
// the caller lives in a register across it.
template <typename F>
[[gnu::noinline]] bool guarded(ErrorManager &err, F &&f)
{
    if (setjmp(err.jump))
        return false;
    f();
    return true;
}

struct Decompressor
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;

    Decompressor()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        installErrorManager(err);
        cinfo.err = &err.pub;
    }
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;
};

bool hasPrefix(const jpeg_saved_marker_ptr m, const char *prefix, unsigned length)
{
    return m->data_length >= length && std::memcmp(m->data, prefix, length) == 0;
}

// The names that open XMP markers, with their terminating zero.
const char standardXmpName[] = "http://ns.adobe.com/xap/1.0/";
const char extendedXmpName[] = "http://ns.adobe.com/xmp/extension/";
constexpr unsigned standardXmpNameLength = sizeof standardXmpName;
constexpr unsigned extendedXmpNameLength = sizeof extendedXmpName;

QByteArray markerData(const jpeg_saved_marker_ptr m)
{
    return QByteArray(reinterpret_cast<const char *>(m->data), int(m->data_length));
}

bool isStandardXmp(const jpeg_saved_marker_ptr m)
{
    return m->marker == JPEG_APP0 + 1 && hasPrefix(m, standardXmpName, standardXmpNameLength);
}

bool isExtendedXmp(const QPair<int, QByteArray> &marker)
{
    return marker.first == JPEG_APP0 + 1 &&
           marker.second.startsWith(QByteArray(extendedXmpName, int(extendedXmpNameLength)));
}

void appendBigEndian32(QByteArray &out, quint32 v)
{
    out.append(char(v >> 24)).append(char((v >> 16) & 0xFF)).append(char((v >> 8) & 0xFF)).append(char(v & 0xFF));
}

// The XMP markers of a file: the standard packet, then the extended part in
// chunks that fit a marker, each naming the GUID, the whole length and its
// offset.
QVector<QPair<int, QByteArray>> xmpMarkers(const EncodeSettings &s)
{
    QVector<QPair<int, QByteArray>> markers;
    if (s.xmpPacket.isEmpty())
        return markers;
    markers.append(qMakePair(JPEG_APP0 + 1, QByteArray(standardXmpName, int(standardXmpNameLength)) + s.xmpPacket));
    constexpr int chunk = 65533 - int(extendedXmpNameLength) - 32 - 8;
    for (int offset = 0; offset < s.extendedXmp.size(); offset += chunk) {
        QByteArray data(extendedXmpName, int(extendedXmpNameLength));
        data += s.extendedXmpGuid;
        appendBigEndian32(data, quint32(s.extendedXmp.size()));
        appendBigEndian32(data, quint32(offset));
        data += s.extendedXmp.mid(offset, chunk);
        markers.append(qMakePair(JPEG_APP0 + 1, data));
    }
    return markers;
}

// The markers a new file gets, in order: the carried ones, the EXIF block
// stating the new size, orientation and, when chosen, resolution, the XMP
// packet right after it (first when there is no EXIF block), and no
// extended XMP of the original when the new packet brings its own.
QVector<QPair<int, QByteArray>> markersToWrite(const EncodeSettings &s, int width, int height)
{
    const QVector<QPair<int, QByteArray>> xmp = xmpMarkers(s);
    QVector<QPair<int, QByteArray>> out;
    bool xmpPlaced = false;
    for (QPair<int, QByteArray> marker : s.carried.jpegMarkers) {
        if (!s.extendedXmp.isEmpty() && isExtendedXmp(marker))
            continue;
        const bool exif = marker.first == JPEG_APP0 + 1 && isExifBlock(marker.second);
        if (exif) {
            updateExifDimensions(marker.second, width, height);
            updateExifOrientation(marker.second, s.orientation);
            if (s.resolutionChosen)
                updateExifResolution(marker.second, s.dpiX, s.dpiY);
        }
        out.append(marker);
        if (exif && !xmpPlaced) {
            out += xmp;
            xmpPlaced = true;
        }
    }
    if (!xmpPlaced)
        out = xmp + out;
    // A TIFF original's EXIF data, in a block of its own, first.
    const ExifDirectories &exif = s.carried.exif;
    const bool carriesBlock = std::any_of(s.carried.jpegMarkers.cbegin(), s.carried.jpegMarkers.cend(),
                                          [](const QPair<int, QByteArray> &m) { return isExifBlock(m.second); });
    if (!carriesBlock && (!exif.isEmpty() || !exif.primaryText.isEmpty())) {
        ExifDirectories sized = exif;
        updateExifPixelSize(sized, width, height);
        out.prepend(qMakePair(JPEG_APP0 + 1, makeExifBlock(sized, s.orientation, s.dpiX, s.dpiY)));
    }
    return out;
}

// Writes into a Qt device through a block buffer; a failing write ends the
// compression through error_exit with the device's reason kept for the
// caller.
struct DeviceDestination
{
    jpeg_destination_mgr pub;
    QIODevice *device = nullptr;
    JOCTET buffer[65536];
    bool failed = false;

    static void init(j_compress_ptr cinfo)
    {
        auto *d = reinterpret_cast<DeviceDestination *>(cinfo->dest);
        d->pub.next_output_byte = d->buffer;
        d->pub.free_in_buffer = sizeof d->buffer;
    }
    static bool write(DeviceDestination *d, std::size_t n)
    {
        return n == 0 || d->device->write(reinterpret_cast<const char *>(d->buffer), qint64(n)) ==
                             qint64(n);
    }
    static boolean emptyBuffer(j_compress_ptr cinfo)
    {
        auto *d = reinterpret_cast<DeviceDestination *>(cinfo->dest);
        if (!write(d, sizeof d->buffer)) {
            d->failed = true;
            ERREXIT(cinfo, JERR_FILE_WRITE);
        }
        init(cinfo);
        return TRUE;
    }
    static void term(j_compress_ptr cinfo)
    {
        auto *d = reinterpret_cast<DeviceDestination *>(cinfo->dest);
        if (!write(d, sizeof d->buffer - d->pub.free_in_buffer)) {
            d->failed = true;
            ERREXIT(cinfo, JERR_FILE_WRITE);
        }
    }
};

struct Compressor
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    DeviceDestination dest;
    bool created = false;

    Compressor()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        installErrorManager(err);
        cinfo.err = &err.pub;
        dest.pub.init_destination = DeviceDestination::init;
        dest.pub.empty_output_buffer = DeviceDestination::emptyBuffer;
        dest.pub.term_destination = DeviceDestination::term;
    }
    ~Compressor()
    {
        if (created)
            jpeg_destroy_compress(&cinfo);
    }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;
};

// Packs one row of the buffer into 8-bit RGB.
void packRow(const BFImageBuffer &image, int y, JSAMPLE *out)
{
    const int width = image.bounds.width();
    const int step = image.samplesPerPixel;
    if (image.bytesPerSample == 1) {
        const unsigned char *s = image.rowAddress(y);
        for (int x = 0; x < width; ++x, s += step, out += 3) {
            out[0] = s[0];
            out[1] = s[1];
            out[2] = s[2];
        }
    } else {
        const auto *s = reinterpret_cast<const unsigned short *>(image.rowAddress(y));
        for (int x = 0; x < width; ++x, s += step, out += 3)
            for (int c = 0; c < 3; ++c)
                out[c] = JSAMPLE((unsigned(clampTo16BitScale(s[c])) * 255u + 0x4000u) >> 15);
    }
}

} // namespace

DecodedImage JpegCodec::decode(const QByteArray &file)
{
    DecodedImage out;
    Decompressor d;
    jpeg_decompress_struct &cinfo = d.cinfo;
    JOCTET *icc = nullptr;
    unsigned int iccLength = 0;
    bool ok = guarded(d.err, [&] {
        jpeg_create_decompress(&cinfo);
        d.created = true;
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(file.constData()),
                     static_cast<unsigned long>(file.size()));
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_save_markers(&cinfo, JPEG_APP0 + 2, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
        if (!jpeg_read_icc_profile(&cinfo, &icc, &iccLength))
            icc = nullptr;
    });
    if (icc) {
        out.iccProfile = QByteArray(reinterpret_cast<const char *>(icc), int(iccLength));
        std::free(icc);
    }
    if (!ok)
        throw ImageIOException(d.err.code == JERR_BAD_PRECISION ? 5 : 3);

    if (cinfo.num_components != 3 ||
        (cinfo.jpeg_color_space != JCS_YCbCr && cinfo.jpeg_color_space != JCS_RGB))
        throw ImageIOException(4);
    if (cinfo.data_precision != 8)
        throw ImageIOException(5);

    // Huffman coding spends at least one bit on every 8 x 8 block, so a file
    // of n bytes holds at most 8n blocks of 64 pixels, 3 bytes each.
    // Arithmetic coding can go below a bit per block: far more latitude.
    const double expansion = cinfo.arith_code ? 1536.0 * 64.0 : 1536.0;
    const std::int64_t width = cinfo.image_width;
    const std::int64_t height = cinfo.image_height;
    DecodeLimits::check(width, height, width * height * 3, file.size(), expansion);

    ExifFacts exif;
    bool sawExif = false;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->original_length != m->data_length)
            continue;
        if (!sawExif && hasPrefix(m, "Exif\0", 6)) {
            exif = readExifFacts(markerData(m));
            sawExif = true;
        } else if (out.xmpPacket.isEmpty() && isStandardXmp(m)) {
            out.xmpPacket = markerData(m).mid(int(standardXmpNameLength));
        }
    }
    out.orientation = exif.orientation;
    if (cinfo.saw_JFIF_marker && (cinfo.density_unit == 1 || cinfo.density_unit == 2) &&
        cinfo.X_density > 0 && cinfo.Y_density > 0) {
        const double scale = cinfo.density_unit == 2 ? 2.54 : 1.0;
        out.dpiX = cinfo.X_density * scale;
        out.dpiY = cinfo.Y_density * scale;
    } else if (exif.dpiX > 0.0 && exif.dpiY > 0.0) {
        out.dpiX = exif.dpiX;
        out.dpiY = exif.dpiY;
    }

    cinfo.out_color_space = JCS_RGB;
    if (!guarded(d.err, [&] { jpeg_start_decompress(&cinfo); }))
        throw ImageIOException(3);
    if (cinfo.output_components != 3)
        throw ImageIOException(4);

    out.pixels.reset(new BFImageBuffer(Rect(0, 0, int(width), int(height)), 1, 3));
    BFImageBuffer &pixels = *out.pixels;
    ok = guarded(d.err, [&] {
        JSAMPROW rows[16];
        while (cinfo.output_scanline < cinfo.output_height) {
            const int first = int(cinfo.output_scanline);
            const int count = std::min(16, int(cinfo.output_height) - first);
            for (int i = 0; i < count; ++i)
                rows[i] = pixels.rowAddress(first + i);
            jpeg_read_scanlines(&cinfo, rows, JDIMENSION(count));
        }
        jpeg_finish_decompress(&cinfo);
    });
    if (!ok)
        throw ImageIOException(3);
    out.compression = 0;
    out.bitsPerSample = 8;
    return out;
}

QVector<QPair<int, QByteArray>> JpegCodec::readCarriedMarkers(const QByteArray &file)
{
    QVector<QPair<int, QByteArray>> markers;
    Decompressor d;
    jpeg_decompress_struct &cinfo = d.cinfo;
    const bool ok = guarded(d.err, [&] {
        jpeg_create_decompress(&cinfo);
        d.created = true;
        jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(file.constData()),
                     static_cast<unsigned long>(file.size()));
        for (int n = 0; n < 16; ++n)
            jpeg_save_markers(&cinfo, JPEG_APP0 + n, 0xFFFF);
        jpeg_save_markers(&cinfo, JPEG_COM, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
    });
    if (!ok)
        return markers;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker == JPEG_APP0 || m->marker == JPEG_APP0 + 2 || isStandardXmp(m))
            continue;
        if (m->marker == JPEG_APP0 + 14 && hasPrefix(m, "Adobe", 5))
            continue;
        // A marker cut short by the end of the file would be written
        // incomplete.
        if (m->original_length != m->data_length)
            continue;
        markers.append(qMakePair(int(m->marker),
                                 QByteArray(reinterpret_cast<const char *>(m->data),
                                            int(m->data_length))));
    }
    return markers;
}

void JpegCodec::readHeader(const QString &path, int &width, int &height, int &orientation)
{
    std::FILE *file = std::fopen(QFile::encodeName(path).constData(), "rb");
    if (!file)
        throw ImageIOException::readFailure(errno);
    Decompressor d;
    jpeg_decompress_struct &cinfo = d.cinfo;
    const bool ok = guarded(d.err, [&] {
        jpeg_create_decompress(&cinfo);
        d.created = true;
        jpeg_stdio_src(&cinfo, file);
        jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
        jpeg_read_header(&cinfo, TRUE);
    });
    std::fclose(file);
    if (!ok)
        throw ImageIOException(3);
    width = int(cinfo.image_width);
    height = int(cinfo.image_height);
    orientation = 0;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->marker == JPEG_APP0 + 1 && hasPrefix(m, "Exif\0", 6)) {
            orientation = readExifFacts(markerData(m)).orientation;
            break;
        }
}

bool JpegCodec::acceptsResolution(double dpi)
{
    return std::isfinite(dpi) && std::lround(dpi) >= 1 && std::lround(dpi) <= 65535;
}

void JpegCodec::encode(QIODevice &device, const EncodeSettings &s)
{
    const BFImageBuffer &image = *s.pixels;
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    if (width < 1 || height < 1 || width > JPEG_MAX_DIMENSION || height > JPEG_MAX_DIMENSION)
        throw ImageIOException::writeFailure(
            tr("Cannot set image size %1 x %2. Error code: %3.")
                .arg(width)
                .arg(height)
                .arg(tr("JPEG images are at most %1 pixels wide and high").arg(JPEG_MAX_DIMENSION)),
            0);
    if (!(s.quality >= 0.0f && s.quality <= 1.0f))
        throw ImageIOException::writeFailure(tr("Cannot write property bag for JPEG. Error code: %1.")
                                                 .arg(tr("quality %1 outside 0 to 1").arg(double(s.quality))),
                                             0);
    const QVector<QPair<int, QByteArray>> allMarkers = markersToWrite(s, width, height);
    for (const auto &marker : allMarkers)
        if (marker.second.size() > 65533)
            throw ImageIOException::writeFailure(
                tr("Cannot write the EXIF metadata. Error code: %1.")
                    .arg(tr("a block of %1 bytes does not fit a JPEG marker").arg(marker.second.size())),
                0);
    if (s.xmpPacket.size() > maxStandardXmp)
        throw ImageIOException::writeFailure(
            tr("Cannot write the XMP metadata. Error code: %1.")
                .arg(tr("a packet of %1 bytes does not fit a JPEG marker").arg(s.xmpPacket.size())),
            0);

    std::vector<JSAMPLE> row(std::size_t(width) * 3);
    Compressor c;
    jpeg_compress_struct &cinfo = c.cinfo;
    c.dest.device = &device;
    const int quality = std::max(1, int(std::lround(s.quality * 100.0f)));
    // Prepared before the guarded block, which may not hold objects with
    // destructors: the carried EXIF states the new size.
    const auto *markers = &allMarkers;
    const RowGate *gate = s.rowGate;
    bool unfinished = false;

    const bool ok = guarded(c.err, [&] {
        jpeg_create_compress(&cinfo);
        c.created = true;
        cinfo.dest = &c.dest.pub;
        cinfo.image_width = JDIMENSION(width);
        cinfo.image_height = JDIMENSION(height);
        cinfo.input_components = 3;
        cinfo.in_color_space = JCS_RGB;
        jpeg_set_defaults(&cinfo);
        jpeg_set_quality(&cinfo, quality, TRUE);
        // The standard Huffman tables: optimised ones save a few percent of
        // the file at the cost of a second pass over an output that is often
        // a hundred megapixels; the pixels are the same either way.
        cinfo.optimize_coding = FALSE;
        cinfo.write_JFIF_header = TRUE;
        cinfo.density_unit = 1;
        cinfo.X_density = UINT16(std::lround(s.dpiX));
        cinfo.Y_density = UINT16(std::lround(s.dpiY));
        jpeg_start_compress(&cinfo, TRUE);
        for (int i = 0; i < markers->size(); ++i) {
            const QByteArray &data = (*markers)[i].second;
            jpeg_write_marker(&cinfo, (*markers)[i].first,
                              reinterpret_cast<const JOCTET *>(data.constData()),
                              unsigned(data.size()));
        }
        if (!s.iccProfile.isEmpty())
            jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET *>(s.iccProfile.constData()),
                                   unsigned(s.iccProfile.size()));
        JSAMPROW rowPointer = row.data();
        for (int y = 0; y < height; ++y) {
            if (gate && !gate->waitFor(y + 1)) {
                unfinished = true;
                return;
            }
            packRow(image, image.bounds.top + y, row.data());
            jpeg_write_scanlines(&cinfo, &rowPointer, 1);
        }
        jpeg_finish_compress(&cinfo);
    });
    if (ok && unfinished)
        throw ImageIOException::writeFailure(
            tr("Cannot write pixels. Error code: %1.").arg(tr("the image was not finished")), 0);
    if (ok)
        return;
    if (c.dest.failed)
        throw ImageIOException::writeFailure(tr("Cannot write pixels. Error code: %1.").arg(device.errorString()),
                                             ImageIOException::systemErrorOf(device));
    throw ImageIOException::writeFailure(
        tr("Cannot commit frame. Error code: %1.").arg(QString::fromLocal8Bit(c.err.message)), 0);
}
