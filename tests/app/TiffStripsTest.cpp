// Compressed TIFF strips are made on all cores and written in their order:
// the file must hold the strips that libtiff makes row by row (LZW byte for
// byte; deflate may be packed by another library for whole strips, so the
// same rows), also when the rows arrive one band at a time from a render.
#include "app/ImageIO.h"
#include "app/RowGate.h"
#include "params/FilterParameters.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

#include <tiffio.h>

namespace {

// A pattern with edges and gradients, on the program's sample scale.
boost::shared_ptr<BFImageBuffer> patternImage(int width, int height, int bytesPerSample)
{
    boost::shared_ptr<BFImageBuffer> b(new BFImageBuffer(Rect(0, 0, width, height), bytesPerSample, 3));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                const int v = ((x * (c + 2) + y * 3) % 200 + ((x / 17 + y / 13) % 2) * 55) % 256;
                if (bytesPerSample == 1)
                    b->pixelAddress(x, y)[c] = static_cast<unsigned char>(v);
                else
                    reinterpret_cast<std::uint16_t *>(b->pixelAddress(x, y))[c] =
                        static_cast<std::uint16_t>(v * 32768 / 255);
            }
    return b;
}

// The same pixels written row by row with libtiff's own defaults.
bool writeReference(const QString &path, const BFImageBuffer &image, std::uint16_t compression)
{
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
    if (!tif)
        return false;
    const int width = image.bounds.width();
    const int bits = image.bytesPerSample * 8;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(image.bounds.height()));
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, bits);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, compression);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<std::uint16_t> row16(std::size_t(width) * 3);
    std::vector<unsigned char> row8(std::size_t(width) * 3);
    bool ok = true;
    for (int y = 0; y < image.bounds.height() && ok; ++y) {
        const unsigned char *p = image.rowAddress(y);
        void *data = row8.data();
        if (bits == 8) {
            std::copy(p, p + row8.size(), row8.begin());
        } else {
            const auto *s = reinterpret_cast<const std::uint16_t *>(p);
            for (std::size_t i = 0; i < row16.size(); ++i)
                row16[i] = static_cast<std::uint16_t>((std::uint32_t(s[i]) * 65535u + 0x4000u) >> 15);
            data = row16.data();
        }
        ok = TIFFWriteScanline(tif, data, std::uint32_t(y), 0) >= 0;
    }
    TIFFClose(tif);
    return ok;
}

// The file's strips as stored (raw) or decoded.
std::vector<QByteArray> strips(const QString &path, bool raw)
{
    std::vector<QByteArray> strips;
    TIFF *tif = TIFFOpen(QFile::encodeName(path).constData(), "r");
    if (!tif)
        return strips;
    const std::uint64_t *counts = nullptr;
    TIFFGetField(tif, TIFFTAG_STRIPBYTECOUNTS, &counts);
    for (std::uint32_t s = 0; counts && s < TIFFNumberOfStrips(tif); ++s) {
        QByteArray bytes(int(raw ? counts[s] : TIFFStripSize(tif)), '\0');
        const tmsize_t n = raw ? TIFFReadRawStrip(tif, s, bytes.data(), tmsize_t(bytes.size()))
                               : TIFFReadEncodedStrip(tif, s, bytes.data(), tmsize_t(bytes.size()));
        if (n < 0 || (raw && n != tmsize_t(bytes.size())))
            return {};
        bytes.truncate(int(n));
        strips.push_back(bytes);
    }
    TIFFClose(tif);
    return strips;
}

struct StripCase
{
    int bytesPerSample;
    int compression; // as ImageIO keeps it from a loaded TIFF
    bool gated;
};

class TiffStrips : public ::testing::TestWithParam<StripCase>
{
};

void PrintTo(const StripCase &c, std::ostream *os)
{
    *os << 8 * c.bytesPerSample << "-bit, compression " << c.compression << (c.gated ? ", gated" : "");
}

} // namespace

TEST_P(TiffStrips, AreTheBytesLibtiffWritesRowByRow)
{
    const StripCase c = GetParam();
    QTemporaryDir dir;
    // More rows than one batch of strips takes, and not a multiple of it.
    const boost::shared_ptr<BFImageBuffer> image = patternImage(301, 1300, c.bytesPerSample);
    const QString reference = dir.filePath("reference.tif");
    ASSERT_TRUE(writeReference(reference, *image, std::uint16_t(c.compression)));

    ImageIO io;
    io.tiffCompression = c.compression;
    const QString out = dir.filePath("out.tif");
    RowGate gate;
    std::atomic<bool> saved{false};
    std::thread render;
    if (c.gated)
        // A render slower than the writer: each band comes only once the
        // writer waits for rows it does not have yet.
        render = std::thread([&] {
            int released = 0;
            int waits = 0;
            while (released < 1300 && !saved) {
                if (gate.blockedWaits() == waits) {
                    std::this_thread::yield();
                    continue;
                }
                waits = gate.blockedWaits();
                released = std::min(1300, released + 97);
                gate.release(released);
            }
        });
    EXPECT_NO_THROW(io.save(QString(), out, FilterParameters(), image, 0.9f, c.gated ? &gate : nullptr));
    saved = true;
    if (render.joinable())
        render.join();
    if (c.gated) {
        EXPECT_GE(gate.blockedWaits(), 1300 / 97) << "the writer never waited for the render";
    }

    const bool raw = c.compression == COMPRESSION_LZW;
    const std::vector<QByteArray> expected = strips(reference, raw);
    const std::vector<QByteArray> written = strips(out, raw);
    ASSERT_GT(expected.size(), 10u);
    ASSERT_EQ(written.size(), expected.size());
    for (std::size_t s = 0; s < expected.size(); ++s)
        ASSERT_EQ(written[s], expected[s]) << "strip " << s;
}

INSTANTIATE_TEST_SUITE_P(Compressions, TiffStrips,
                         ::testing::Values(StripCase{1, COMPRESSION_LZW, false}, StripCase{1, COMPRESSION_LZW, true},
                                           StripCase{2, COMPRESSION_LZW, true},
                                           StripCase{1, COMPRESSION_ADOBE_DEFLATE, false},
                                           StripCase{2, COMPRESSION_ADOBE_DEFLATE, false}));

// A render that fails leaves no file: the writer is refused the rows it
// still waits for.
TEST(TiffStripsGate, AFailedRenderWritesNoFile)
{
    QTemporaryDir dir;
    const boost::shared_ptr<BFImageBuffer> image = patternImage(64, 300, 1);
    for (int compression : {COMPRESSION_NONE, COMPRESSION_LZW}) {
        ImageIO io;
        io.tiffCompression = compression;
        RowGate gate;
        gate.release(100);
        std::thread render([&] { gate.fail(); });
        const QString out = dir.filePath("out.tif");
        EXPECT_THROW(io.save(QString(), out, FilterParameters(), image, 0.9f, &gate), ImageIOException);
        render.join();
        EXPECT_FALSE(QFile::exists(out)) << compression;
    }
}
