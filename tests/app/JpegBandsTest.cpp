// Large JPEG files are coded in bands of rows on several threads and joined
// with restart markers: the file must decode to exactly the pixels of one
// stream, keep its header and metadata, and fail as one stream does.
#include "app/ImageIOException.h"
#include "app/JpegCodec.h"
#include "app/RowGate.h"

#include "ImageFileFixtures.h"
#include "ThreadRefusal.h"
#include "Patience.h"

#include <QBuffer>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include <unistd.h>

#include <jpeglib.h>

using namespace fixtures;

namespace {

boost::shared_ptr<BFImageBuffer> patternImage(int width, int height, int bytesPerSample, int samples)
{
    boost::shared_ptr<BFImageBuffer> image(new BFImageBuffer(Rect(0, 0, width, height), bytesPerSample, samples));
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < samples; ++c) {
                const unsigned v = patternValue(x, y, c, 8);
                if (bytesPerSample == 1)
                    image->rowAddress(y)[x * samples + c] = static_cast<unsigned char>(v);
                else
                    reinterpret_cast<unsigned short *>(image->rowAddress(y))[x * samples + c] =
                        static_cast<unsigned short>(v * 128);
            }
    return image;
}

QByteArray encoded(const EncodeSettings &settings, int bandRows)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    JpegCodec::encode(buffer, settings, bandRows);
    return buffer.data();
}

// The markers up to and including the start of the scan, each with its
// bytes.
QVector<QByteArray> headerMarkers(const QByteArray &file)
{
    QVector<QByteArray> markers;
    int pos = 2;
    while (pos + 4 <= file.size()) {
        const int length = (quint8(file[pos + 2]) << 8) | quint8(file[pos + 3]);
        markers.append(file.mid(pos, 2 + length));
        if (quint8(file[pos + 1]) == 0xDA)
            break;
        pos += 2 + length;
    }
    return markers;
}

int restartMarkers(const QByteArray &file)
{
    int count = 0;
    for (int i = 0; i + 1 < file.size(); ++i)
        if (quint8(file[i]) == 0xFF && quint8(file[i + 1]) >= 0xD0 && quint8(file[i + 1]) <= 0xD7)
            ++count;
    return count;
}

void expectSamePixels(const BFImageBuffer &a, const BFImageBuffer &b)
{
    ASSERT_EQ(a.bounds.width(), b.bounds.width());
    ASSERT_EQ(a.bounds.height(), b.bounds.height());
    for (int y = 0; y < a.bounds.height(); ++y)
        ASSERT_EQ(std::memcmp(a.rowAddress(y), b.rowAddress(y), std::size_t(a.bounds.width()) * 3), 0)
            << "row " << y;
}

struct BandCase
{
    int width;
    int height;
    int bandRows;
    int bytesPerSample;
    int samples;
};

class JpegBands : public ::testing::TestWithParam<BandCase>
{
};

} // namespace

// Every decoded sample of the banded file equals the one-stream file's;
// the header is the one-stream header with a restart interval of one band,
// and the restart markers count the bands.
TEST_P(JpegBands, DecodeToTheSamePixelsAsOneStream)
{
    const BandCase c = GetParam();
    EncodeSettings settings;
    const auto image = patternImage(c.width, c.height, c.bytesPerSample, c.samples);
    settings.pixels = image.get();
    settings.quality = 0.9f;
    const QByteArray single = encoded(settings, 0);
    const QByteArray banded = encoded(settings, c.bandRows);

    const int bands = c.height > c.bandRows ? (c.height + c.bandRows - 1) / c.bandRows : 1;
    EXPECT_EQ(restartMarkers(banded), bands - 1);
    QVector<QByteArray> expectedHeader = headerMarkers(single);
    if (bands > 1) {
        const int interval = (c.width + 15) / 16 * (c.bandRows / 16);
        const char dri[] = {char(0xFF), char(0xDD), 0, 4, char(interval >> 8), char(interval & 0xFF)};
        expectedHeader.insert(expectedHeader.size() - 1, QByteArray(dri, 6));
    }
    EXPECT_EQ(headerMarkers(banded), expectedHeader);
    EXPECT_TRUE(banded.endsWith("\xFF\xD9"));

    const DecodedImage a = JpegCodec::decode(single);
    const DecodedImage b = JpegCodec::decode(banded);
    expectSamePixels(*a.pixels, *b.pixels);
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, JpegBands,
    ::testing::Values(BandCase{37, 300, 32, 1, 3},  // height no multiple of 16 or of the band
                      BandCase{64, 256, 32, 1, 3},  // whole bands
                      BandCase{40, 21 * 16 + 5, 16, 1, 3}, // more bands than restart marker numbers
                      BandCase{3, 17, 16, 1, 3},    // a last band of one row
                      BandCase{1, 200, 16, 1, 3},   // one pixel wide
                      BandCase{200, 1, 16, 1, 3},   // one pixel high: one stream
                      BandCase{33, 40, 256, 1, 3},  // one band: one stream
                      BandCase{31, 70, 16, 2, 4})); // 16-bit samples with a fourth channel, packed

// Resolution, EXIF, XMP, a carried comment and the colour profile survive
// in the banded file, and libjpeg reads it as a baseline file with restart
// markers.
TEST(JpegBandsFile, KeepsItsMetadataAndIsBaseline)
{
    EncodeSettings settings;
    const auto image = patternImage(50, 100, 1, 3);
    settings.pixels = image.get();
    settings.dpiX = 300.0;
    settings.dpiY = 150.0;
    settings.orientation = 6;
    TiffEntry make;
    make.tag = 271;
    make.type = 2;
    make.count = 6;
    make.data = QByteArray("Maker", 6);
    settings.carried.exif.primaryText.append(make);
    settings.carried.jpegMarkers.append(qMakePair(int(JPEG_COM), QByteArray("a note")));
    settings.xmpPacket = "<x:xmpmeta xmlns:x='adobe:ns:meta/'/>";
    settings.iccProfile = QByteArray(70000, 'p'); // two markers' worth
    const QByteArray file = encoded(settings, 16);
    ASSERT_EQ(restartMarkers(file), 6);

    const DecodedImage decoded = JpegCodec::decode(file);
    EXPECT_EQ(decoded.dpiX, 300.0);
    EXPECT_EQ(decoded.dpiY, 150.0);
    EXPECT_EQ(decoded.orientation, 6);
    EXPECT_EQ(decoded.xmpPacket, settings.xmpPacket);
    EXPECT_EQ(decoded.iccProfile, settings.iccProfile);
    const auto carried = JpegCodec::readCarriedMarkers(file);
    EXPECT_TRUE(std::any_of(carried.cbegin(), carried.cend(), [](const QPair<int, QByteArray> &m) {
        return m.first == JPEG_COM && m.second == "a note";
    }));

    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char *>(file.constData()), static_cast<unsigned long>(file.size()));
    ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
    EXPECT_FALSE(cinfo.progressive_mode);
    EXPECT_FALSE(cinfo.arith_code);
    EXPECT_EQ(cinfo.restart_interval, 4u * 1u);
    EXPECT_EQ(cinfo.image_height, 100u);
    jpeg_destroy_decompress(&cinfo);
    const QVector<QByteArray> markers = headerMarkers(file);
    EXPECT_TRUE(std::any_of(markers.cbegin(), markers.cend(),
                            [](const QByteArray &m) { return quint8(m[1]) == 0xC0; }))
        << "a baseline frame header";
}

// The writer waits for the render's rows; a render that fails part way
// ends the file with the error, never with a success. Rows released in
// steps give the same pixels as a finished image.
TEST(JpegBandsFile, FollowsTheRenderAndFailsWithIt)
{
    EncodeSettings settings;
    const auto image = patternImage(48, 200, 1, 3);
    settings.pixels = image.get();
    const QByteArray whole = encoded(settings, 16);

    for (const bool renderFails : {false, true}) {
        RowGate gate;
        settings.rowGate = &gate;
        std::thread render([&] {
            for (int rows = 10; rows <= 120; rows += 10) {
                gate.release(rows);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
            if (renderFails)
                gate.fail();
            else
                gate.release(200);
        });
        QBuffer buffer;
        buffer.open(QIODevice::WriteOnly);
        QString error;
        try {
            JpegCodec::encode(buffer, settings, 16);
        } catch (const ImageIOException &e) {
            error = e.message();
        }
        render.join();
        if (renderFails) {
            EXPECT_TRUE(error.contains("the image was not finished")) << error.toStdString();
        } else {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(buffer.data(), whole);
        }
    }
}

namespace {

// A device that takes `room` bytes and refuses the rest.
class FullDevice : public QBuffer
{
public:
    explicit FullDevice(qint64 room) : m_room(room) {}

protected:
    qint64 writeData(const char *data, qint64 size) override
    {
        if (pos() + size > m_room) {
            setErrorString("No space left on device");
            return -1;
        }
        return QBuffer::writeData(data, size);
    }

private:
    qint64 m_room;
};

} // namespace

// A write refused in the header, in a band or at the end fails the encoding.
TEST(JpegBandsFile, AFailedWriteFailsTheFile)
{
    EncodeSettings settings;
    const auto image = patternImage(48, 200, 1, 3);
    settings.pixels = image.get();
    const qint64 size = encoded(settings, 16).size();
    for (const qint64 room : {qint64(10), size / 2, size - 1}) {
        FullDevice device(room);
        device.open(QIODevice::WriteOnly);
        try {
            JpegCodec::encode(device, settings, 16);
            ADD_FAILURE() << "no error with room for " << room << " of " << size << " bytes";
        } catch (const ImageIOException &e) {
            EXPECT_TRUE(e.message().contains("No space left on device")) << e.message().toStdString();
        }
    }
}

// A writer that runs on the pool's only thread codes its bands itself
// instead of waiting for a thread that will never come.
TEST(JpegBandsFile, CodesItsBandsItselfWhenThePoolHasNoThreadToSpare)
{
    EncodeSettings settings;
    const auto image = patternImage(48, 200, 1, 3);
    settings.pixels = image.get();
    const QByteArray expected = encoded(settings, 16);

    QThreadPool *pool = QThreadPool::globalInstance();
    const int threads = pool->maxThreadCount();
    pool->setMaxThreadCount(1);
    QByteArray file;
    pool->start([&] { file = encoded(settings, 16); });
    const bool done = pool->waitForDone(patient(7500));
    pool->setMaxThreadCount(threads);
    ASSERT_TRUE(done);
    EXPECT_EQ(file, expected);
}

// A writer whose bands the pool takes for threads that the system refuses
// (a user limited to a few processes): Qt's pool does not notice, so the
// bands would wait for ever; the writer codes every band no thread has
// begun itself, and the file still decodes to the pixels of one stream.
namespace {

[[noreturn]] void codeBandsWithoutThreads()
{
    threadrefusal::watchdog(60);
    if (!threadrefusal::limitToProcesses(1)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    EncodeSettings settings;
    const auto image = patternImage(48, 200, 1, 3);
    settings.pixels = image.get();
    bool same = false;
    int restarts = 0;
    try {
        const QByteArray banded = encoded(settings, 16);
        restarts = restartMarkers(banded);
        const DecodedImage a = JpegCodec::decode(encoded(settings, 0));
        const DecodedImage b = JpegCodec::decode(banded);
        same = a.pixels->bounds == b.pixels->bounds;
        for (int y = 0; same && y < a.pixels->bounds.height(); ++y)
            same = std::memcmp(a.pixels->rowAddress(y), b.pixels->rowAddress(y), 48 * 3) == 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "failed: %s\n", e.what());
    }
    std::fprintf(stderr, "same pixels %d, restart markers %d\n", int(same), restarts);
    // Not through exit: Qt's pool would wait at the end for the threads
    // that never started.
    ::_exit(0);
}

} // namespace

TEST(JpegBandsFile, CodesItsBandsItselfWhenTheSystemRefusesThePoolItsThreads)
{
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // 200 rows in bands of 16: 13 bands, 12 restart markers between them.
    EXPECT_EXIT(codeBandsWithoutThreads(), ::testing::ExitedWithCode(0), "same pixels 1, restart markers 12");
}
