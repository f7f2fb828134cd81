// JPEG through libjpeg: the error handling all share, the markers and start of a new file, and the writers' entry.
#include "app/JpegCodec.h"

#include "app/ExifBlock.h"
#include "app/ExifDirectories.h"
#include "app/ExtendedXmp.h"
#include "app/ImageIOException.h"
#include "app/JpegCodecInternal.h"
#include "app/PhotoshopResources.h"
#include "image/SampleMath.h"

#include <QCoreApplication>
#include <QIODevice>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <csetjmp>

#include <jerror.h>
#include <jpeglib.h>

static_assert(JpegCodec::maxSide == JPEG_MAX_DIMENSION, "libjpeg's limit");

using namespace JpegCodecDetail;

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ImageIO", text);
}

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

// The XMP markers of a file: the standard packet, then the extended part in
// pieces that fit a marker.
QVector<QPair<int, QByteArray>> xmpMarkers(const EncodeSettings &s)
{
    QVector<QPair<int, QByteArray>> markers;
    if (s.xmpPacket.isEmpty())
        return markers;
    markers.append(qMakePair(JPEG_APP0 + 1, QByteArray(standardXmpName, int(standardXmpNameLength)) + s.xmpPacket));
    constexpr int share = 65533 - int(extendedXmpNameLength) - ExtendedXmp::headerSize;
    for (const QByteArray &piece : ExtendedXmp::cut(s.extendedXmp, s.extendedXmpGuid, share))
        markers.append(qMakePair(JPEG_APP0 + 1, QByteArray(extendedXmpName, int(extendedXmpNameLength)) + piece));
    return markers;
}

// An editor's resolution records in markers (as they are written, one
// right after the other) state dpiX and dpiY too, as the EXIF block does:
// each marker of image resources with those that continue it right after
// it, joined as readers join them.
void statePhotoshopResolution(QVector<QPair<int, QByteArray>> &markers, double dpiX, double dpiY)
{
    const auto isApp13 = [&](int i) { return markers.at(i).first == JPEG_APP0 + 13; };
    for (int i = 0; i < markers.size(); ++i) {
        if (!isApp13(i) || !isPhotoshopResources(markers.at(i).second))
            continue;
        int end = i + 1;
        while (end < markers.size() && isApp13(end) && continuesPhotoshopResources(markers.at(end).second))
            ++end;
        QVector<QByteArray> run;
        for (int k = i; k < end; ++k)
            run.append(markers.at(k).second);
        updatePhotoshopResolution(run, dpiX, dpiY);
        for (int k = i; k < end; ++k)
            markers[k].second = run.at(k - i);
        i = end - 1;
    }
}

// The markers a new file gets, in order: the carried ones (an editor's
// resolution record stating a chosen resolution), the EXIF block
// stating the new size, orientation and, when chosen, resolution, the XMP
// packet right after it (first when there is no EXIF block), and no carried
// piece of the extended part the new packet brings.
QVector<QPair<int, QByteArray>> markersToWrite(const EncodeSettings &s, int width, int height)
{
    const QVector<QPair<int, QByteArray>> xmp = xmpMarkers(s);
    QVector<QPair<int, QByteArray>> out;
    bool xmpPlaced = false;
    const QVector<QPair<int, QByteArray>> &carried = s.carried.jpegMarkers;
    for (int i = 0; i < carried.size(); ++i) {
        const QPair<int, QByteArray> &marker = carried.at(i);
        if (!s.extendedXmp.isEmpty() && JpegCodec::extendedXmpGuidOf(marker) == s.extendedXmpGuid)
            continue;
        const bool exif = marker.first == JPEG_APP0 + 1 && isExifBlock(marker.second);
        if (!exif) {
            out.append(marker);
            continue;
        }
        // The block with the markers that continue it, changed as one and
        // written back in markers of the sizes it came in, right after each
        // other.
        QVector<QByteArray> segments{marker.second};
        QVector<int> sizes{marker.second.size()};
        while (i + 1 < carried.size() && carried.at(i + 1).first == JPEG_APP0 + 1 &&
               continuesExifBlock(carried.at(i + 1).second)) {
            ++i;
            segments.append(carried.at(i).second);
            sizes.append(carried.at(i).second.size());
        }
        QByteArray block = joinExifSegments(segments);
        updateExifDimensions(block, width, height);
        updateExifOrientation(block, s.orientation);
        if (s.resolutionChosen)
            updateExifResolution(block, s.dpiX, s.dpiY);
        // The changes keep every offset and size, so the cut always fits;
        // were it not to, the old block (its old size and orientation) must
        // not be written in its place.
        const QVector<QByteArray> written = splitExifBlock(block, sizes);
        if (written.isEmpty())
            throw ImageIOException::writeFailure(
                tr("Cannot write the EXIF metadata. Error code: %1.")
                    .arg(tr("the changed block no longer fits the markers it came in")),
                0);
        for (const QByteArray &segment : written)
            out.append(qMakePair(int(JPEG_APP0 + 1), segment));
        if (!xmpPlaced) {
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
    if (s.resolutionChosen)
        statePhotoshopResolution(out, s.dpiX, s.dpiY);
    return out;
}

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

// Bands of 8 block rows: on a 10240 pixel wide picture each takes a few
// milliseconds on one core, so that little coding is left when the render's
// last rows come in, while a band's own cost (a compressor and its header)
// stays negligible; bands of 4 to 32 block rows measured alike.
constexpr int defaultSegmentRows = 128;

} // namespace

namespace JpegCodecDetail {

void installErrorManager(ErrorManager &err)
{
    jpeg_std_error(&err.pub);
    err.pub.error_exit = onErrorExit;
    err.pub.emit_message = onEmitMessage;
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

} // namespace JpegCodecDetail

QByteArray JpegCodec::extendedXmpPieceOf(const QPair<int, QByteArray> &marker)
{
    const QByteArray name(extendedXmpName, int(extendedXmpNameLength));
    if (marker.first != JPEG_APP0 + 1 || !marker.second.startsWith(name))
        return QByteArray();
    return marker.second.mid(name.size());
}

QByteArray JpegCodec::extendedXmpGuidOf(const QPair<int, QByteArray> &marker)
{
    return ExtendedXmp::guidOfPiece(extendedXmpPieceOf(marker));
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
