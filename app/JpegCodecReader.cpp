// The JPEG reader: decoding a file held in memory, its header and the markers a rewritten file keeps.
#include "app/JpegCodec.h"

#include "app/DecodeLimits.h"
#include "app/ExifBlock.h"
#include "app/ImageIOException.h"
#include "app/JpegCodecInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <jerror.h>
#include <jpeglib.h>

#include <fcntl.h>
#include <unistd.h>

using namespace JpegCodecDetail;

namespace {

struct Decompressor
{
    jpeg_decompress_struct cinfo;
    ErrorManager err;
    bool created = false;
    // The last marker kept in cinfo.marker_list (keepMarkers).
    jpeg_saved_marker_ptr lastKept = nullptr;

    Decompressor()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        installErrorManager(err);
        cinfo.err = &err.pub;
        cinfo.client_data = this;
    }
    ~Decompressor()
    {
        if (created)
            jpeg_destroy_decompress(&cinfo);
    }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;
};

// The next byte of the source; libjpeg's error exit when there is none.
JOCTET nextByte(j_decompress_ptr cinfo)
{
    jpeg_source_mgr *src = cinfo->src;
    if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
        ERREXIT(cinfo, JERR_CANT_SUSPEND);
    --src->bytes_in_buffer;
    return *src->next_input_byte++;
}

// Reads the marker libjpeg has just met, whole, into an entry of its list
// of saved markers, as jpeg_save_markers has it done: libjpeg walks that
// list to its end for every marker it adds, so that a file of n markers
// cost it n * n steps (200,000 empty ones a minute); here the entry is
// added after the last one kept. A length word below 2 keeps nothing, as
// with libjpeg. Leaves by libjpeg's error exit only, with nothing to
// destroy: the entry belongs to libjpeg's pool.
boolean keepMarker(j_decompress_ptr cinfo)
{
    unsigned length = unsigned(nextByte(cinfo)) << 8;
    length |= nextByte(cinfo);
    if (length < 2)
        return TRUE;
    const unsigned size = length - 2;
    auto *kept = static_cast<jpeg_saved_marker_ptr>((*cinfo->mem->alloc_large)(
        reinterpret_cast<j_common_ptr>(cinfo), JPOOL_IMAGE, sizeof(jpeg_marker_struct) + size));
    kept->next = nullptr;
    kept->marker = UINT8(cinfo->unread_marker);
    kept->original_length = size;
    kept->data_length = size;
    kept->data = reinterpret_cast<JOCTET *>(kept + 1);
    jpeg_source_mgr *src = cinfo->src;
    for (unsigned copied = 0; copied < size;) {
        if (src->bytes_in_buffer == 0 && !(*src->fill_input_buffer)(cinfo))
            ERREXIT(cinfo, JERR_CANT_SUSPEND);
        const std::size_t n = std::min<std::size_t>(src->bytes_in_buffer, size - copied);
        std::memcpy(kept->data + copied, src->next_input_byte, n);
        src->next_input_byte += n;
        src->bytes_in_buffer -= n;
        copied += unsigned(n);
    }
    auto *d = static_cast<Decompressor *>(cinfo->client_data);
    if (d->lastKept)
        d->lastKept->next = kept;
    else
        cinfo->marker_list = kept;
    d->lastKept = kept;
    return TRUE;
}

// Keeps the markers of code in cinfo.marker_list, in the order of the file;
// markers of other codes libjpeg reads (JFIF, Adobe) or skips as it does.
void keepMarkers(jpeg_decompress_struct &cinfo, int code)
{
    jpeg_set_marker_processor(&cinfo, code, keepMarker);
}

bool hasPrefix(const jpeg_saved_marker_ptr m, const char *prefix, unsigned length)
{
    return m->data_length >= length && std::memcmp(m->data, prefix, length) == 0;
}

QByteArray markerData(const jpeg_saved_marker_ptr m)
{
    return QByteArray(reinterpret_cast<const char *>(m->data), int(m->data_length));
}

bool isStandardXmp(const jpeg_saved_marker_ptr m)
{
    return m->marker == JPEG_APP0 + 1 && hasPrefix(m, standardXmpName, standardXmpNameLength);
}

// The complete markers that libjpeg saved, in the order of the file.
QVector<QPair<int, QByteArray>> savedMarkers(const jpeg_decompress_struct &cinfo)
{
    QVector<QPair<int, QByteArray>> markers;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next)
        if (m->original_length == m->data_length)
            markers.append(qMakePair(int(m->marker), markerData(m)));
    return markers;
}

} // namespace

QByteArray JpegCodec::exifBlockOf(const QVector<QPair<int, QByteArray>> &markers)
{
    for (int i = 0; i < markers.size(); ++i) {
        if (markers.at(i).first != JPEG_APP0 + 1 || !isExifBlock(markers.at(i).second))
            continue;
        QVector<QByteArray> segments{markers.at(i).second};
        while (++i < markers.size() && markers.at(i).first == JPEG_APP0 + 1 &&
               continuesExifBlock(markers.at(i).second))
            segments.append(markers.at(i).second);
        return joinExifSegments(segments);
    }
    return QByteArray();
}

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
        keepMarkers(cinfo, JPEG_APP0 + 1);
        keepMarkers(cinfo, JPEG_APP0 + 2);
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

    // An EXIF block of several markers is read as one.
    const ExifFacts exif = readExifFacts(exifBlockOf(savedMarkers(cinfo)));
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (m->marker != JPEG_APP0 + 1 || m->original_length != m->data_length)
            continue;
        if (out.xmpPacket.isEmpty() && isStandardXmp(m))
            out.xmpPacket = markerData(m).mid(int(standardXmpNameLength));
        else if (hasPrefix(m, extendedXmpName, extendedXmpNameLength))
            out.extendedXmp.append(markerData(m).mid(int(extendedXmpNameLength)));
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
        // JFIF (APP0), the colour profile and the multi-picture index
        // (APP2) are not carried: libjpeg reads or skips them as it does.
        for (int n = 1; n < 16; ++n)
            if (n != 2)
                keepMarkers(cinfo, JPEG_APP0 + n);
        keepMarkers(cinfo, JPEG_COM);
        jpeg_read_header(&cinfo, TRUE);
    });
    if (!ok)
        return markers;
    for (jpeg_saved_marker_ptr m = cinfo.marker_list; m; m = m->next) {
        if (isStandardXmp(m))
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

void JpegCodec::readHeader(int descriptor, int &width, int &height, int &orientation)
{
    // A duplicate, read from the start, that the stream closes.
    const int fd = ::fcntl(descriptor, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throw ImageIOException::readFailure(errno);
    std::FILE *file = ::lseek(fd, 0, SEEK_SET) == 0 ? ::fdopen(fd, "rb") : nullptr;
    if (!file) {
        const int error = errno;
        ::close(fd);
        throw ImageIOException::readFailure(error);
    }
    Decompressor d;
    jpeg_decompress_struct &cinfo = d.cinfo;
    const bool ok = guarded(d.err, [&] {
        jpeg_create_decompress(&cinfo);
        d.created = true;
        jpeg_stdio_src(&cinfo, file);
        keepMarkers(cinfo, JPEG_APP0 + 1);
        jpeg_read_header(&cinfo, TRUE);
    });
    std::fclose(file);
    // The same reason as a full read gives: a precision other than 8 bits
    // is refused as such, not as damage.
    if (!ok)
        throw ImageIOException(d.err.code == JERR_BAD_PRECISION ? 5 : 3);
    width = int(cinfo.image_width);
    height = int(cinfo.image_height);
    orientation = readExifFacts(exifBlockOf(savedMarkers(cinfo))).orientation;
}
