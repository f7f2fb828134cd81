// Private pieces that the JPEG reader and the two JPEG writers share.
//
// libjpeg reports fatal errors by calling error_exit, which must not return;
// it longjmps back to the guard around each group of library calls. The
// code between a guard and the library holds no object with a destructor,
// so that the jump skips nothing that needs to run.
#pragma once

#include "app/ImageCodecRecords.h"
#include "app/ImageIOException.h"

#include <QByteArray>
#include <QPair>
#include <QVector>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <new>

#include <jpeglib.h>
#include <jerror.h>

class QIODevice;
class QThreadPool;

namespace JpegCodecDetail {

struct ErrorManager
{
    jpeg_error_mgr pub;
    std::jmp_buf jump;
    int code = 0; // msg_code of the fatal error, or of the truncation warning
    char message[JMSG_LENGTH_MAX] = {};
};

// Sets up err to end a failing call through guarded() and to treat data
// that ends early as an error.
void installErrorManager(ErrorManager &err);

// Runs f; true when it returned, false when libjpeg jumped out of it. Kept
// out of line, so that the jump lands in a frame of its own and no local of
// the caller lives in a register across it. Memory that libjpeg could not
// have is std::bad_alloc, as anywhere else: the file is not to blame.
template <typename F>
[[gnu::noinline]] bool guarded(ErrorManager &err, F &&f)
{
    if (setjmp(err.jump)) {
        if (err.code == JERR_OUT_OF_MEMORY)
            throw std::bad_alloc();
        return false;
    }
    f();
    return true;
}

// The names that open XMP markers, with their terminating zero.
const char standardXmpName[] = "http://ns.adobe.com/xap/1.0/";
const char extendedXmpName[] = "http://ns.adobe.com/xmp/extension/";
constexpr unsigned standardXmpNameLength = sizeof standardXmpName;
constexpr unsigned extendedXmpNameLength = sizeof extendedXmpName;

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

// What every stream of a file shares: the same quantisation and the
// standard Huffman tables, so that a block's coefficients and their codes do
// not depend on where the image was cut.
void applyStreamSettings(jpeg_compress_struct &cinfo, int width, int height, int quality);

// The start of a file, the same bytes for the one stream and the banded file
// but for the restart interval (0 for none): settings, header fields, then
// the markers. Inside a guarded block.
void startFile(jpeg_compress_struct &cinfo, jpeg_destination_mgr &dest, const EncodeSettings &s,
               const QVector<QPair<int, QByteArray>> &markers, int quality, unsigned restartInterval);

bool takesRowsAsTheyLie(const BFImageBuffer &image);

// Rows top .. top + count - 1 of the image, 16 at a time; packed holds 16
// rows of 8-bit RGB, or is null when the rows are that already.
void writeRows(jpeg_compress_struct &cinfo, const BFImageBuffer &image, int top, int count, JSAMPLE *packed);

ImageIOException commitFailure(const char *message);
ImageIOException unfinishedFailure();
ImageIOException deviceFailure(QIODevice &device);

// One stream, fed row by row as the rows become final.
void encodeStream(QIODevice &device, const EncodeSettings &s, const QVector<QPair<int, QByteArray>> &allMarkers,
                  int quality);

// Bands of segmentRows rows (a multiple of the 16-row block height), each
// coded on a pool thread as soon as the render has finished its rows, and
// written in order with a restart marker between them. This thread alone
// waits for the render; the file's header is libjpeg's own for the whole
// image with the restart interval of one band.
void encodeSegmented(QIODevice &device, const EncodeSettings &s, const QVector<QPair<int, QByteArray>> &allMarkers,
                     int quality, int segmentRows, QThreadPool *pool);

} // namespace JpegCodecDetail
