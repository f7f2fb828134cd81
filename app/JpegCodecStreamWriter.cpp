// The one-stream JPEG writer: the whole image coded in order straight into the device.
#include "app/JpegCodecInternal.h"

#include "app/RowGate.h"

#include <QIODevice>

#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace JpegCodecDetail {

namespace {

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

} // namespace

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

} // namespace JpegCodecDetail
