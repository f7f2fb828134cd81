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
#include "platform/FileIdentity.h"

#include <QCoreApplication>
#include <QFile>
#include <QIODevice>
#include <QThreadPool>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

#include <unistd.h>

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
    QIODevice *device;
    JOCTET buffer[65536];
    bool failed = false;

    explicit DeviceDestination(QIODevice &to) : device(&to)
    {
        pub.init_destination = init;
        pub.empty_output_buffer = emptyBuffer;
        pub.term_destination = term;
    }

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

// Collects the compressed bytes in memory, growing as needed; running out
// of memory ends the compression through error_exit.
struct MemoryDestination
{
    jpeg_destination_mgr pub;
    JOCTET *data = nullptr;
    std::size_t capacity = 0;

    explicit MemoryDestination(std::size_t initialCapacity) : capacity(std::max<std::size_t>(initialCapacity, 4096))
    {
        pub.init_destination = init;
        pub.empty_output_buffer = grow;
        pub.term_destination = term;
    }
    ~MemoryDestination() { std::free(data); }
    MemoryDestination(const MemoryDestination &) = delete;
    MemoryDestination &operator=(const MemoryDestination &) = delete;

    std::size_t used() const { return capacity - pub.free_in_buffer; }

    static void init(j_compress_ptr cinfo)
    {
        auto *d = reinterpret_cast<MemoryDestination *>(cinfo->dest);
        if (!d->data)
            d->data = static_cast<JOCTET *>(std::malloc(d->capacity));
        if (!d->data)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        d->pub.next_output_byte = d->data;
        d->pub.free_in_buffer = d->capacity;
    }
    static boolean grow(j_compress_ptr cinfo)
    {
        auto *d = reinterpret_cast<MemoryDestination *>(cinfo->dest);
        const std::size_t larger = d->capacity * 2;
        auto *data = static_cast<JOCTET *>(std::realloc(d->data, larger));
        if (!data)
            ERREXIT1(cinfo, JERR_OUT_OF_MEMORY, 0);
        d->data = data;
        d->pub.next_output_byte = data + d->capacity;
        d->pub.free_in_buffer = larger - d->capacity;
        d->capacity = larger;
        return TRUE;
    }
    static void term(j_compress_ptr) {}
};

struct Compressor
{
    jpeg_compress_struct cinfo;
    ErrorManager err;
    bool created = false;

    Compressor()
    {
        std::memset(&cinfo, 0, sizeof cinfo);
        installErrorManager(err);
        cinfo.err = &err.pub;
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

int jpegQuality(float quality)
{
    return std::max(1, int(std::lround(quality * 100.0f)));
}

// What every stream of a file shares: the same quantisation and the
// standard Huffman tables, so that a block's coefficients and their codes do
// not depend on where the image was cut.
void applyStreamSettings(jpeg_compress_struct &cinfo, int width, int height, int quality)
{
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
}

void applyFileHeader(jpeg_compress_struct &cinfo, const EncodeSettings &s);
void writeMarkers(jpeg_compress_struct &cinfo, const QVector<QPair<int, QByteArray>> &markers,
                  const QByteArray &iccProfile);

// The start of a file, the same bytes for the one stream and the banded file
// but for the restart interval (0 for none): settings, header fields, then
// the markers. Inside a guarded block.
void startFile(jpeg_compress_struct &cinfo, jpeg_destination_mgr &dest, const EncodeSettings &s,
               const QVector<QPair<int, QByteArray>> &markers, int quality, unsigned restartInterval)
{
    cinfo.dest = &dest;
    applyStreamSettings(cinfo, s.pixels->bounds.width(), s.pixels->bounds.height(), quality);
    applyFileHeader(cinfo, s);
    cinfo.restart_interval = restartInterval;
    jpeg_start_compress(&cinfo, TRUE);
    writeMarkers(cinfo, markers, s.iccProfile);
}

void applyFileHeader(jpeg_compress_struct &cinfo, const EncodeSettings &s)
{
    cinfo.write_JFIF_header = TRUE;
    cinfo.density_unit = 1;
    cinfo.X_density = UINT16(std::lround(s.dpiX));
    cinfo.Y_density = UINT16(std::lround(s.dpiY));
}

// After jpeg_start_compress: the application markers, then the profile.
void writeMarkers(jpeg_compress_struct &cinfo, const QVector<QPair<int, QByteArray>> &markers,
                  const QByteArray &iccProfile)
{
    for (int i = 0; i < markers.size(); ++i) {
        const QByteArray &data = markers[i].second;
        jpeg_write_marker(&cinfo, markers[i].first, reinterpret_cast<const JOCTET *>(data.constData()),
                          unsigned(data.size()));
    }
    if (!iccProfile.isEmpty())
        jpeg_write_icc_profile(&cinfo, reinterpret_cast<const JOCTET *>(iccProfile.constData()),
                               unsigned(iccProfile.size()));
}

bool takesRowsAsTheyLie(const BFImageBuffer &image)
{
    return image.bytesPerSample == 1 && image.samplesPerPixel == 3;
}

// Rows top .. top + count - 1 of the image, 16 at a time; packed holds 16
// rows of 8-bit RGB, or is null when the rows are that already.
void writeRows(jpeg_compress_struct &cinfo, const BFImageBuffer &image, int top, int count, JSAMPLE *packed)
{
    const std::size_t rowBytes = std::size_t(image.bounds.width()) * 3;
    JSAMPROW rows[16];
    for (int done = 0; done < count;) {
        const int n = std::min(16, count - done);
        for (int i = 0; i < n; ++i) {
            const int y = image.bounds.top + top + done + i;
            if (packed) {
                rows[i] = packed + std::size_t(i) * rowBytes;
                packRow(image, y, rows[i]);
            } else {
                rows[i] = image.rowAddress(y);
            }
        }
        jpeg_write_scanlines(&cinfo, rows, JDIMENSION(n));
        done += n;
    }
}

// Marker codes that jpeglib.h does not name.
constexpr JOCTET soiMarker = 0xD8;
constexpr JOCTET eoiMarker = 0xD9;
constexpr JOCTET sosMarker = 0xDA;

// Where the coded data of a stream this codec wrote begins: right after the
// start-of-scan header. 0 when the markers do not lead there.
std::size_t scanDataStart(const JOCTET *data, std::size_t size)
{
    if (size < 2 || data[0] != 0xFF || data[1] != soiMarker)
        return 0;
    std::size_t pos = 2;
    while (pos + 4 <= size) {
        if (data[pos] != 0xFF)
            return 0;
        const std::size_t length = (std::size_t(data[pos + 2]) << 8) | data[pos + 3];
        const std::size_t end = pos + 2 + length;
        if (length < 2 || end > size)
            return 0;
        if (data[pos + 1] == sosMarker)
            return end;
        pos = end;
    }
    return 0;
}

// A band of whole block rows coded as a stream of its own. A restart marker
// resets what the coder carries from block to block (the DC predictions and
// the bit buffer, padded with 1-bits) exactly as a new stream starts, so the
// band's coded data is what one stream with restart markers would hold.
struct Segment
{
    Segment(int top, int rows, std::size_t expectedBytes) : top(top), rows(rows), dest(expectedBytes) {}
    const int top;
    const int rows;
    MemoryDestination dest;
    std::size_t begin = 0;
    std::size_t end = 0;
    bool ok = false;
    char message[JMSG_LENGTH_MAX] = {};
    std::exception_ptr exception;
    bool done = false; // under SegmentWork::mutex
};

struct SegmentWork
{
    std::mutex mutex;
    std::condition_variable finished;
    int running = 0;
};

// A pool task: never waits for anything, so that it cannot hold up the
// render that shares the pool.
void encodeSegment(Segment &segment, const BFImageBuffer &image, int quality) noexcept
{
    try {
        std::vector<JSAMPLE> packed;
        if (!takesRowsAsTheyLie(image))
            packed.resize(std::size_t(image.bounds.width()) * 3 * 16);
        JSAMPLE *buffer = packed.empty() ? nullptr : packed.data();
        Compressor c;
        jpeg_compress_struct &cinfo = c.cinfo;
        MemoryDestination &dest = segment.dest;
        segment.ok = guarded(c.err, [&] {
            jpeg_create_compress(&cinfo);
            c.created = true;
            cinfo.dest = &dest.pub;
            applyStreamSettings(cinfo, image.bounds.width(), segment.rows, quality);
            cinfo.write_JFIF_header = FALSE;
            jpeg_start_compress(&cinfo, TRUE);
            writeRows(cinfo, image, segment.top, segment.rows, buffer);
            jpeg_finish_compress(&cinfo);
        });
        if (!segment.ok) {
            std::memcpy(segment.message, c.err.message, sizeof segment.message);
            return;
        }
        const std::size_t size = dest.used();
        segment.begin = scanDataStart(dest.data, size);
        segment.end = size - 2;
        segment.ok = segment.begin > 0 && size >= segment.begin + 2 && dest.data[size - 2] == 0xFF &&
                     dest.data[size - 1] == eoiMarker;
        if (!segment.ok)
            std::snprintf(segment.message, sizeof segment.message, "a band's coded data was not found");
    } catch (...) {
        segment.exception = std::current_exception();
    }
}

// A band's coding as a pool task, owned by the writer (no auto-deletion),
// so that the writer can take it back while it is still queued.
class SegmentTask : public QRunnable
{
public:
    SegmentTask(int top, int rows, std::size_t expectedBytes, SegmentWork &work, const BFImageBuffer &image,
                int quality)
        : segment(top, rows, expectedBytes), m_work(work), m_image(image), m_quality(quality)
    {
        setAutoDelete(false);
    }

    void run() override
    {
        encodeSegment(segment, m_image, m_quality);
        std::lock_guard<std::mutex> lock(m_work.mutex);
        segment.done = true;
        --m_work.running;
        m_work.finished.notify_all();
    }

    Segment segment;

private:
    SegmentWork &m_work;
    const BFImageBuffer &m_image;
    const int m_quality;
};

ImageIOException commitFailure(const char *message)
{
    return ImageIOException::writeFailure(
        tr("Cannot commit frame. Error code: %1.").arg(QString::fromLocal8Bit(message)), 0);
}

ImageIOException unfinishedFailure()
{
    return ImageIOException::writeFailure(
        tr("Cannot write pixels. Error code: %1.").arg(tr("the image was not finished")), 0);
}

ImageIOException deviceFailure(QIODevice &device)
{
    return ImageIOException::writeFailure(tr("Cannot write pixels. Error code: %1.").arg(device.errorString()),
                                          ImageIOException::systemErrorOf(device));
}

// One stream, fed row by row as the rows become final.
void encodeStream(QIODevice &device, const EncodeSettings &s, const QVector<QPair<int, QByteArray>> &allMarkers,
                  int quality)
{
    const BFImageBuffer &image = *s.pixels;
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    std::vector<JSAMPLE> row;
    if (!takesRowsAsTheyLie(image))
        row.resize(std::size_t(width) * 3);
    JSAMPLE *const packed = row.empty() ? nullptr : row.data();
    Compressor c;
    jpeg_compress_struct &cinfo = c.cinfo;
    DeviceDestination dest(device);
    const RowGate *gate = s.rowGate;
    bool unfinished = false;

    const bool ok = guarded(c.err, [&] {
        jpeg_create_compress(&cinfo);
        c.created = true;
        startFile(cinfo, dest.pub, s, allMarkers, quality, 0);
        for (int y = 0; y < height; ++y) {
            if (gate && !gate->waitFor(y + 1)) {
                unfinished = true;
                return;
            }
            writeRows(cinfo, image, y, 1, packed);
        }
        jpeg_finish_compress(&cinfo);
    });
    if (ok && unfinished)
        throw unfinishedFailure();
    if (ok)
        return;
    if (dest.failed)
        throw deviceFailure(device);
    throw commitFailure(c.err.message);
}

// Bands of segmentRows rows (a multiple of the 16-row block height), each
// coded on a pool thread as soon as the render has finished its rows, and
// written in order with a restart marker between them. This thread alone
// waits for the render; the file's header is libjpeg's own for the whole
// image with the restart interval of one band.
void encodeSegmented(QIODevice &device, const EncodeSettings &s, const QVector<QPair<int, QByteArray>> &allMarkers,
                     int quality, int segmentRows, QThreadPool *pool)
{
    const BFImageBuffer &image = *s.pixels;
    const int width = image.bounds.width();
    const int height = image.bounds.height();
    const int segmentCount = (height + segmentRows - 1) / segmentRows;
    const unsigned restartInterval = unsigned((width + 15) / 16) * unsigned(segmentRows / 16);

    std::size_t markerBytes = std::size_t(s.iccProfile.size());
    for (const auto &marker : allMarkers)
        markerBytes += std::size_t(marker.second.size()) + 4;
    {
        MemoryDestination header(markerBytes + 2048);
        std::vector<JSAMPLE> blankRow(std::size_t(width) * 3);
        Compressor c;
        jpeg_compress_struct &cinfo = c.cinfo;
        std::size_t headerBytes = 0;
        bool blocksOf16 = false;
        const bool ok = guarded(c.err, [&] {
            jpeg_create_compress(&cinfo);
            c.created = true;
            startFile(cinfo, header.pub, s, allMarkers, quality, restartInterval);
            // The first row brings out the frame and scan headers; coded
            // data waits for a whole block row.
            JSAMPROW rowPointer = blankRow.data();
            jpeg_write_scanlines(&cinfo, &rowPointer, 1);
            headerBytes = header.used();
            // The bands and the restart interval count blocks of 16 x 16
            // pixels (colour at half resolution both ways).
            blocksOf16 = cinfo.max_h_samp_factor * DCTSIZE == 16 && cinfo.max_v_samp_factor * DCTSIZE == 16;
            jpeg_abort_compress(&cinfo);
        });
        if (!ok)
            throw commitFailure(c.err.message);
        if (!blocksOf16)
            throw commitFailure("the compressor's blocks are not the 16 x 16 pixels the bands are cut in");
        if (scanDataStart(header.data, headerBytes) != headerBytes)
            throw commitFailure("the file header ends before the scan");
        if (device.write(reinterpret_cast<const char *>(header.data), qint64(headerBytes)) != qint64(headerBytes))
            throw deviceFailure(device);
    }

    const std::size_t maxInFlight = std::size_t(std::max(2, 2 * pool->maxThreadCount()));
    const std::size_t expectedBytes = std::size_t(width) * std::size_t(segmentRows) / 4;
    SegmentWork work;
    std::deque<std::unique_ptr<SegmentTask>> inFlight;
    // Before any return or throw: the tasks use the image and the bands.
    // Bands still queued are taken back instead of coded for nothing.
    struct WaitForTasks
    {
        SegmentWork &work;
        QThreadPool *pool;
        std::deque<std::unique_ptr<SegmentTask>> &inFlight;
        ~WaitForTasks()
        {
            for (const auto &task : inFlight)
                if (pool->tryTake(task.get())) {
                    std::lock_guard<std::mutex> lock(work.mutex);
                    --work.running;
                }
            std::unique_lock<std::mutex> lock(work.mutex);
            work.finished.wait(lock, [this] { return work.running == 0; });
        }
    } waitForTasks{work, pool, inFlight};

    int written = 0;
    const auto writeFront = [&] {
        const Segment &segment = inFlight.front()->segment;
        if (segment.exception)
            std::rethrow_exception(segment.exception);
        if (!segment.ok)
            throw commitFailure(segment.message);
        const qint64 size = qint64(segment.end - segment.begin);
        if (device.write(reinterpret_cast<const char *>(segment.dest.data + segment.begin), size) != size)
            throw deviceFailure(device);
        const char marker[2] = {char(0xFF), char(JPEG_RST0 + written % 8)};
        if (written + 1 < segmentCount && device.write(marker, 2) != 2)
            throw deviceFailure(device);
        inFlight.pop_front();
        ++written;
    };
    const auto frontDone = [&] {
        std::lock_guard<std::mutex> lock(work.mutex);
        return inFlight.front()->segment.done;
    };

    int submitted = 0;
    while (written < segmentCount) {
        while (!inFlight.empty() && frontDone())
            writeFront();
        if (submitted < segmentCount && inFlight.size() < maxInFlight) {
            const int top = submitted * segmentRows;
            const int rows = std::min(segmentRows, height - top);
            if (s.rowGate && !s.rowGate->waitFor(top + rows))
                throw unfinishedFailure();
            inFlight.push_back(std::make_unique<SegmentTask>(top, rows, expectedBytes, work, image, quality));
            {
                std::lock_guard<std::mutex> lock(work.mutex);
                ++work.running;
            }
            try {
                pool->start(inFlight.back().get());
            } catch (...) {
                std::lock_guard<std::mutex> lock(work.mutex);
                --work.running;
                inFlight.pop_back();
                throw;
            }
            ++submitted;
        } else if (!inFlight.empty()) {
            // The oldest band, when no pool thread has started it (every
            // one busy, or this thread is the pool's only one), is coded
            // here.
            SegmentTask &front = *inFlight.front();
            if (pool->tryTake(&front))
                front.run();
            {
                std::unique_lock<std::mutex> lock(work.mutex);
                work.finished.wait(lock, [&] { return front.segment.done; });
            }
            writeFront();
        }
    }
    const char end[2] = {char(0xFF), char(eoiMarker)};
    if (device.write(end, 2) != 2)
        throw deviceFailure(device);
}

// Bands of 8 block rows: on a 10240 pixel wide picture each takes a few
// milliseconds on one core, so that little coding is left when the render's
// last rows come in, while a band's own cost (a compressor and its header)
// stays negligible; bands of 4 to 32 block rows measured alike.
constexpr int defaultSegmentRows = 128;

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
    // Never waits on a pipe or a device put at the path.
    int error = 0;
    QString notRegular;
    const int fd = openRegularFile(path, error, notRegular);
    if (fd < 0)
        throw notRegular.isEmpty() ? ImageIOException::readFailure(error)
                                   : ImageIOException::notRegularFile(notRegular);
    std::FILE *file = ::fdopen(fd, "rb");
    if (!file) {
        error = errno;
        ::close(fd);
        throw ImageIOException::readFailure(error);
    }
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
    const int height = s.pixels->bounds.height();
    encode(device, s, height >= 2 * defaultSegmentRows ? defaultSegmentRows : 0);
}

void JpegCodec::encode(QIODevice &device, const EncodeSettings &s, int segmentRows)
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

    const int quality = jpegQuality(s.quality);
    // The restart interval counts blocks of 16 x 16 pixels in 16 bits.
    const int blockRowsFit = 65535 / ((width + 15) / 16);
    segmentRows = std::min(segmentRows / 16, blockRowsFit) * 16;
    // None once an application has been shut down.
    QThreadPool *pool = QThreadPool::globalInstance();
    if (segmentRows > 0 && height > segmentRows && pool)
        encodeSegmented(device, s, allMarkers, quality, segmentRows, pool);
    else
        encodeStream(device, s, allMarkers, quality);
}
