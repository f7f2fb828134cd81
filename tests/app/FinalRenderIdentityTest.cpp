// The final render of parts of a real photograph with 1, 2 and 8 tasks per
// stage, against a stored table of checksums of the rendered pixels. The
// bands of a tile overlap by a margin and meet at seams, so each task count
// has its own result; for a given count the result must never change, however
// the render is scheduled, overlapped or vectorised. A new table row is only
// ever made from a build whose output is known to be right.
#include "PhotoSupport.h"
#include "ScopedUserSettings.h"

#include "app/FinalRender.h"
#include "app/RenderJob.h"
#include "filter/Filter.h"
#include "image/Image.h"
#include "platform/PhysicalMemory.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>

namespace {

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    static int argc = 1;
    static char name[] = "test_app";
    static char *argv[] = {name, nullptr};
    new QCoreApplication(argc, argv); // lives until the process ends
}

// FNV-1a over the samples of the buffer's rows, row padding left out.
std::uint64_t pixelChecksum(const BFImageBuffer &buffer)
{
    std::uint64_t h = 14695981039346656037ull;
    const int rowBytes = buffer.bounds.width() * buffer.bytesPerPixel;
    for (int y = buffer.bounds.top; y < buffer.bounds.bottom; ++y) {
        const unsigned char *p = buffer.data + std::size_t(y - buffer.bounds.top) * buffer.rowBytes;
        for (int i = 0; i < rowBytes; ++i) {
            h ^= p[i];
            h *= 1099511628211ull;
        }
    }
    return h;
}

// Machines of a fixed size, so that the tiles do not follow the machine
// the test runs on.
std::uint64_t gibibyte() { return std::uint64_t(1) << 30; }
std::uint64_t halfGibibyte() { return std::uint64_t(1) << 29; }
std::uint64_t quarterGibibyte() { return std::uint64_t(1) << 28; }

struct Case
{
    const char *name;
    int bytesPerSample;
    Rect part;          // of the photograph
    int outputWidth;
    int outputHeight;
    PhysicalMemoryQuery memory;
    int jpegRepair;     // -1: the default
    int sharpeningMethod; // -1: the default
    std::uint64_t sourceChecksum; // of the decoded part: another decoder makes other pixels
    std::uint64_t expected[3];    // with 1, 2 and 8 tasks
};

// Made with the render as it was before any work on its speed.
const Case cases[] = {
    // The defaults at 4x: six tiles of up to 1520 pixels, the last column
    // 160 pixels wide, the last row 560 rows high.
    {"defaults 4x, 8-bit", 1, Rect(800, 560, 1600, 1080), 3200, 2080, halfGibibyte, -1, -1, 0x47f144234322aeb2ull,
     {0x08f41c7b178200d7ull, 0x03fe5f39a6447f40ull, 0x944375266cd693f2ull}},
    // JPEG repair and inkjet sharpening at 2.5x in 16 bits, 1072-pixel tiles.
    {"repair 2.5x, 16-bit", 2, Rect(1300, 700, 1900, 1100), 1500, 1000, quarterGibibyte, 60, 3, 0xc28bf68bdb89d51full,
     {0xccdc3bed81e87562ull, 0xe66e261d36798410ull, 0x307b611493e994c3ull}},
    // The reduction path: Gaussians and the cubic resampler.
    {"reduction 0.4x, 8-bit", 1, Rect(0, 0, 2560, 1600), 1024, 640, gibibyte, -1, -1, 0x7874bb46d7dbd833ull,
     {0x8efe64c93e320b9eull, 0xf9ae97cf9b6a0b40ull, 0xf9ae97cf9b6a0b40ull}},
};

void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

class ScopedMemory
{
public:
    explicit ScopedMemory(PhysicalMemoryQuery query) : m_previous(setPhysicalMemoryQuery(query)) {}
    ~ScopedMemory() { setPhysicalMemoryQuery(m_previous); }

private:
    PhysicalMemoryQuery m_previous;
};

class ScopedPoolSize
{
public:
    explicit ScopedPoolSize(int threads) : m_previous(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(threads);
    }
    ~ScopedPoolSize() { QThreadPool::globalInstance()->setMaxThreadCount(m_previous); }

private:
    int m_previous;
};

template <typename T>
boost::shared_ptr<BFImageBuffer> photographPart(const Rect &part)
{
    const std::unique_ptr<Image<T>> photo = photoRegion<T>(part.left, part.top, part.width(), part.height());
    if (!photo)
        return {};
    boost::shared_ptr<BFImageBuffer> buffer(
        new BFImageBuffer(Rect(0, 0, part.width(), part.height()), int(sizeof(T)), 3));
    Image<T> image(PixelLayout::rgb(), *buffer);
    image.copyFrom(*photo, photo->bounds());
    return buffer;
}

class FinalRenderIdentity : public testing::TestWithParam<Case>
{
protected:
    static void SetUpTestSuite() { ensureCoreApplication(); }
};

TEST_P(FinalRenderIdentity, PixelsMatchTheStoredChecksums)
{
    const Case &c = GetParam();
    ScopedUserSettings settings;
    ScopedMemory memory(c.memory);
    const boost::shared_ptr<BFImageBuffer> source =
        c.bytesPerSample == 1 ? photographPart<unsigned char>(c.part) : photographPart<unsigned short>(c.part);
    if (!source)
        GTEST_SKIP() << photoPath << " is not installed";
    const std::uint64_t sourceSum = pixelChecksum(*source);
    if (sourceSum != c.sourceChecksum)
        GTEST_SKIP() << "the photograph decodes to other pixels here (checksum 0x" << std::hex << sourceSum
                     << "), so the stored results do not apply";

    const boost::shared_ptr<Filter> filter = Filter::create(0);
    FilterParameters parameters;
    filter->fillDefaults(parameters);
    parameters.setValue(ParameterKey::OriginalWidth, c.part.width());
    parameters.setValue(ParameterKey::OriginalHeight, c.part.height());
    parameters.setValue(ParameterKey::Width, double(c.outputWidth));
    parameters.setValue(ParameterKey::Height, double(c.outputHeight));
    if (c.jpegRepair >= 0)
        parameters.setValue(ParameterKey::JpegRepairAmount, c.jpegRepair);
    if (c.sharpeningMethod >= 0)
        parameters.setValue(ParameterKey::OutputSharpeningMethod, c.sharpeningMethod);

    const int taskCounts[3] = {1, 2, 8};
    for (int i = 0; i < 3; ++i) {
        const int tasks = taskCounts[i];
        ScopedPoolSize pool(tasks);
        const boost::shared_ptr<BFImageBuffer> destination(new BFImageBuffer(
            Rect(0, 0, c.outputWidth, c.outputHeight), c.bytesPerSample, 3));
        RenderJob job = makeRenderJob(nullptr, nullptr, filter, 1.0, true, parameters, PixelLayout::rgb(),
                                      source->bounds, source->bounds, source->bounds, 1234, 0, source, destination,
                                      {}, {});
        job.taskCount = tasks;
        ASSERT_EQ(renderFinal(job), 0) << tasks << " tasks";
        const std::uint64_t sum = pixelChecksum(*destination);
        std::printf("%s, %d tasks: 0x%016" PRIx64 "\n", c.name, tasks, sum);
        EXPECT_EQ(sum, c.expected[i]) << c.name << " with " << tasks << " tasks: checksum 0x" << std::hex << sum;
    }
}

INSTANTIATE_TEST_SUITE_P(Photograph, FinalRenderIdentity, testing::ValuesIn(cases));

} // namespace
