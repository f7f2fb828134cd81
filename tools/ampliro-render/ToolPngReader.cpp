// Reading PNG files through libpng for ampliro-render.
#include "ToolPngReader.h"

#include "app/DecodeLimits.h"
#include "app/ImageIOException.h"
#include "platform/FileNameCodec.h"

#include <QIODevice>
#include <QtGlobal>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <png.h>

namespace {

// Deflate gives at most 1032 bytes for one: no file of n bytes holds more
// than about 1032n bytes of rows, whatever size its header states.
constexpr double maxInflation = 1100.0;

// The rows are read as 8-bit RGB or RGBA (16-bit for a 16-bit file), up to
// 32 times the bytes of the file's own (one bit of grey or of a palette
// index with transparency). What they take as read is bounded by the bytes
// the reader reads: n of them expand to at most 2048n bytes, as a TIFF
// compressed with deflate does, or to 64 MiB, which any small picture stays
// within however well it compresses. The chunks passed over unread (texts,
// profiles, kinds no reader knows) count for nothing: counted, a few KB of
// pixels beside a text of a few hundred KB took gigabytes.
constexpr std::int64_t maxExpansion = 2048;
constexpr std::int64_t expansionAllowed = std::int64_t(64) << 20;

// 16-bit files run to 65535, the program's samples to 32768.
std::uint16_t toProgramScale(std::uint16_t v)
{
    return std::uint16_t((std::uint32_t(v) * 32768u + 32767u) / 65535u);
}

// What the reader met: libpng's handlers and the read function keep it
// here, for the words of the failure.
struct Source
{
    enum class Failure { None, Ended, Unreadable, Damaged };
    QIODevice *file = nullptr;
    Failure failure = Failure::None;
    QString systemReason;
    char message[256] = {};
};

// length bytes of the file into data; false (the failure noted) when it
// cannot give them.
bool take(Source &source, png_bytep data, png_size_t length)
{
    qint64 got = 0;
    while (got < qint64(length)) {
        const qint64 n = source.file->read(reinterpret_cast<char *>(data) + got, qint64(length) - got);
        if (n < 0) {
            source.failure = Source::Failure::Unreadable;
            source.systemReason = source.file->errorString();
            return false;
        }
        if (n == 0) {
            source.failure = Source::Failure::Ended;
            return false;
        }
        got += n;
    }
    return true;
}

// libpng leaves the functions below by longjmp on an error: nothing in
// them may need destroying.
void readFromFile(png_structp png, png_bytep data, png_size_t length)
{
    if (!take(*static_cast<Source *>(png_get_io_ptr(png)), data, length))
        png_error(png, "read");
}

// Instead of libpng's own, which writes the message on standard error.
void onError(png_structp png, png_const_charp message)
{
    auto *source = static_cast<Source *>(png_get_error_ptr(png));
    if (source->failure == Source::Failure::None) {
        source->failure = Source::Failure::Damaged;
        std::strncpy(source->message, message ? message : "", sizeof source->message - 1);
    }
    png_longjmp(png, 1);
}

// A warning leaves the picture readable (an ancillary chunk dropped);
// nothing of it is written.
void onWarning(png_structp, png_const_charp)
{
}

struct Header
{
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_size_t rowBytes = 0; // of the file's own rows
    bool alpha = false;
    bool deep = false;
    int channels = 0; // of the rows as read, once transformed
};

// The header, and the transformations that read every file as 8- or
// 16-bit RGB or RGBA rows of the machine's byte order.
bool readHeader(png_structp png, png_infop info, bool withTransformations, Header &header)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_set_sig_bytes(png, 8);
    // Of the chunks beside the pixels the tool uses only the palette and
    // its transparency: the rest (texts, compressed or not, profiles,
    // gamma, and what libpng does not know) are passed over unread. A text
    // compressed before the pixels was unpacked and kept, up to 8 MB of
    // each of a thousand, and a few hundred KB of file took gigabytes.
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_read_info(png, info);
    const int colourType = png_get_color_type(png, info);
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    header.rowBytes = png_get_rowbytes(png, info);
    header.deep = png_get_bit_depth(png, info) == 16;
    header.alpha = (colourType & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (!withTransformations)
        return true;
    // Palettes, greys of fewer than 8 bits and a transparent colour become
    // RGB(A) samples of 8 bits.
    png_set_expand(png);
    if ((colourType & PNG_COLOR_MASK_COLOR) == 0)
        png_set_gray_to_rgb(png);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    if (header.deep)
        png_set_swap(png);
#endif
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    header.channels = png_get_channels(png, info);
    return true;
}

bool readRows(png_structp png, png_infop info, png_bytepp rows)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    png_read_image(png, rows);
    png_read_end(png, nullptr);
    return true;
}

QString failureOf(const Source &source)
{
    switch (source.failure) {
    case Source::Failure::Unreadable:
        return source.systemReason;
    case Source::Failure::Ended:
        return QStringLiteral("a damaged PNG image (the file ends before the image does)");
    default:
        return QStringLiteral("a damaged PNG image (%1)").arg(shownText(QString::fromLatin1(source.message)));
    }
}

std::uint32_t big32(const png_byte *bytes)
{
    return std::uint32_t(bytes[0]) << 24 | std::uint32_t(bytes[1]) << 16 | std::uint32_t(bytes[2]) << 8 | bytes[3];
}

// The chunks libpng reads when every other is passed over: the header,
// palette, transparency, image data and end.
bool chunkRead(const png_byte *type)
{
    for (const char *read : {"IHDR", "PLTE", "tRNS", "IDAT", "IEND"})
        if (std::memcmp(type, read, 4) == 0)
            return true;
    return false;
}

// The bytes of the file (fileBytes long, just past its signature) that
// the reader reads: its signature and each chunk it reads, whole (length,
// type, data and CRC), up to its end chunk; the file is left where it was.
// Each chunk's length and type are read and its data passed: a long one
// sought past, a short one read from what the file has buffered (a seek
// for each of a million empty chunks took longer than all the rest of the
// reading). Where the chunks stop making sense (a length past PNG's limit
// or the file's end) the count stops too, with what the file holds: libpng
// then names the damage itself. False, with the system's reason, when the
// file cannot be read or sought in.
bool bytesReadOf(Source &source, qint64 fileBytes, std::int64_t &bytes)
{
    QIODevice &file = *source.file;
    const qint64 start = file.pos();
    bytes = start;
    qint64 at = start;
    std::vector<char> passed(4096);
    for (;;) {
        png_byte head[8];
        if (fileBytes - at < qint64(sizeof head))
            break;
        if (!take(source, head, sizeof head)) {
            if (source.failure == Source::Failure::Unreadable)
                return false;
            source.failure = Source::Failure::None;
            break;
        }
        const std::uint32_t length = big32(head);
        if (length > PNG_UINT_31_MAX)
            break;
        const qint64 whole = std::min<qint64>(12 + qint64(length), fileBytes - at);
        if (chunkRead(head + 4))
            bytes += whole;
        at += whole;
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        const qint64 rest = whole - qint64(sizeof head);
        if (rest <= qint64(passed.size())) {
            if (rest > 0 && file.read(passed.data(), rest) != rest)
                break;
        } else if (!file.seek(at)) {
            break;
        }
    }
    if (!file.seek(start)) {
        source.failure = Source::Failure::Unreadable;
        source.systemReason = file.errorString();
        return false;
    }
    return true;
}

struct PngReader
{
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngReader() { png_destroy_read_struct(&png, info ? &info : nullptr, nullptr); }
};

} // namespace

bool readPng(QIODevice &file, qint64 fileBytes, bool withPixels, PngPicture &picture, QString &why)
{
    if (fileBytes == 0) {
        why = QStringLiteral("the file is empty");
        return false;
    }
    Source source;
    source.file = &file;
    png_byte signature[8];
    if (!take(source, signature, sizeof signature)) {
        why = source.failure == Source::Failure::Unreadable
                  ? source.systemReason
                  : QStringLiteral("not a PNG image (the file is shorter than a PNG's signature)");
        return false;
    }
    if (png_sig_cmp(signature, 0, sizeof signature) != 0) {
        why = QStringLiteral("not a PNG image (it does not begin with a PNG's signature)");
        return false;
    }
    // What the bound counts is known before libpng reads anything more.
    std::int64_t bytesRead = fileBytes;
    if (withPixels && !bytesReadOf(source, fileBytes, bytesRead)) {
        why = source.systemReason;
        return false;
    }
    PngReader reader;
    reader.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &source, onError, onWarning);
    reader.info = reader.png ? png_create_info_struct(reader.png) : nullptr;
    if (!reader.info)
        throw std::bad_alloc();
    png_set_read_fn(reader.png, &source, readFromFile);

    Header header;
    if (!readHeader(reader.png, reader.info, withPixels, header)) {
        why = failureOf(source);
        return false;
    }
    picture.width = int(header.width);
    picture.height = int(header.height);
    picture.alpha = header.alpha;
    if (!withPixels)
        return true;
    // What the header states is checked before anything is allocated for
    // the pixels: a size that the bytes read cannot hold is a damaged file.
    try {
        DecodeLimits::check(header.width, header.height, std::int64_t(header.rowBytes) * header.height, bytesRead,
                            maxInflation);
    } catch (const ImageIOException &e) {
        why = e.message();
        return false;
    }
    if (header.channels != (header.alpha ? 4 : 3)) {
        why = QStringLiteral("a damaged PNG image (%1 samples to a pixel)").arg(header.channels);
        return false;
    }
    const int bytes = header.deep ? 2 : 1;
    const std::int64_t expanded = std::int64_t(header.width) * header.height * header.channels * bytes;
    const std::int64_t allowed = std::max(expansionAllowed, maxExpansion * bytesRead);
    if (expanded > allowed) {
        // A file of chunks passed over says how many of its bytes count.
        const QString counted =
            bytesRead == fileBytes
                ? QStringLiteral("a PNG file of %1 bytes may expand to (%2 bytes for each byte of the file, or %3 MiB)")
                      .arg(fileBytes)
                      .arg(maxExpansion)
                      .arg(expansionAllowed >> 20)
                : QStringLiteral("the %1 bytes read of a PNG file of %2 bytes may expand to (%3 bytes for each "
                                 "byte read, or %4 MiB; the rest is passed over unread)")
                      .arg(bytesRead)
                      .arg(fileBytes)
                      .arg(maxExpansion)
                      .arg(expansionAllowed >> 20);
        why = QStringLiteral("its %1 x %2 pixels take %3 bytes as %4-bit %5, more than %6")
                  .arg(header.width)
                  .arg(header.height)
                  .arg(expanded)
                  .arg(8 * bytes)
                  .arg(header.alpha ? QStringLiteral("RGBA") : QStringLiteral("RGB"), counted);
        return false;
    }

    boost::shared_ptr<BFImageBuffer> pixels(
        new BFImageBuffer(Rect(0, 0, picture.width, picture.height), bytes, header.channels));
    std::vector<png_bytep> rows(std::size_t(picture.height));
    for (int y = 0; y < picture.height; ++y)
        rows[std::size_t(y)] = pixels->rowAddress(y);
    if (!readRows(reader.png, reader.info, rows.data())) {
        why = failureOf(source);
        return false;
    }
    if (header.deep) {
        const std::size_t samples = std::size_t(picture.width) * std::size_t(header.channels);
        for (int y = 0; y < picture.height; ++y) {
            auto *row = reinterpret_cast<std::uint16_t *>(pixels->rowAddress(y));
            for (std::size_t i = 0; i < samples; ++i)
                row[i] = toProgramScale(row[i]);
        }
    }
    picture.pixels = pixels;
    return true;
}
