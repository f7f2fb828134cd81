// The banded JPEG writer: bands of rows coded on pool threads and joined with restart markers.
#include "app/JpegCodecInternal.h"

#include "app/RowGate.h"
#include "platform/MemoryRoom.h"

#include <QIODevice>
#include <QRunnable>
#include <QThreadPool>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

#include <jerror.h>
#include <jpeglib.h>

namespace JpegCodecDetail {

namespace {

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
    int running = 0; // bands being coded on pool threads
};

// A band to code, by whoever claims it first: a pool thread, or the writer
// when the band is next to be written and no pool thread has begun it.
struct SegmentJob
{
    SegmentJob(int top, int rows, std::size_t expectedBytes) : segment(top, rows, expectedBytes) {}
    Segment segment;
    bool claimed = false; // under SegmentWork::mutex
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

// A band's coding as a pool task, deleted by the pool once run. It shares
// only the work's state and its band with the writer: Qt's pool says
// nothing of a thread the system refused it, and a task handed to that
// thread never runs, so the writer claims a band that no pool thread has
// begun and codes it itself. A task that runs after its band was claimed
// does nothing.
class SegmentRunner : public QRunnable
{
public:
    SegmentRunner(std::shared_ptr<SegmentWork> work, std::shared_ptr<SegmentJob> job, const BFImageBuffer &image,
                  int quality)
        : m_work(std::move(work)), m_job(std::move(job)), m_image(image), m_quality(quality)
    {
    }

    void run() override
    {
        {
            std::lock_guard<std::mutex> lock(m_work->mutex);
            if (m_job->claimed)
                return;
            m_job->claimed = true;
            ++m_work->running;
        }
        // The writer waits for every band a pool thread has claimed before
        // the image goes.
        encodeSegment(m_job->segment, m_image, m_quality);
        std::lock_guard<std::mutex> lock(m_work->mutex);
        m_job->segment.done = true;
        --m_work->running;
        m_work->finished.notify_all();
    }

private:
    std::shared_ptr<SegmentWork> m_work;
    std::shared_ptr<SegmentJob> m_job;
    const BFImageBuffer &m_image;
    const int m_quality;
};

} // namespace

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
    const auto work = std::make_shared<SegmentWork>();
    std::deque<std::shared_ptr<SegmentJob>> inFlight;
    // Before any return or throw: the bands that pool threads code use the
    // image. Bands not yet begun are claimed, so that no thread begins them.
    struct WaitForTasks
    {
        SegmentWork &work;
        std::deque<std::shared_ptr<SegmentJob>> &inFlight;
        ~WaitForTasks()
        {
            std::unique_lock<std::mutex> lock(work.mutex);
            for (const auto &job : inFlight)
                job->claimed = true;
            work.finished.wait(lock, [this] { return work.running == 0; });
        }
    } waitForTasks{*work, inFlight};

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
        std::lock_guard<std::mutex> lock(work->mutex);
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
            inFlight.push_back(std::make_shared<SegmentJob>(top, rows, expectedBytes));
            // Where the address space has no room for one more thread, the
            // band waits for this thread (below): Qt's pool does not survive
            // an allocation that fails as it starts a thread.
            try {
                if (addressSpaceHasRoom(threadStartRoom()))
                    pool->start(new SegmentRunner(work, inFlight.back(), image, quality));
            } catch (...) {
                // Whether the pool kept the task is unknown: its band is
                // claimed, so that it does nothing if it ever runs.
                {
                    std::lock_guard<std::mutex> lock(work->mutex);
                    inFlight.back()->claimed = true;
                }
                inFlight.pop_back();
                throw;
            }
            ++submitted;
        } else if (!inFlight.empty()) {
            // The oldest band, when no pool thread has begun it (every one
            // busy, this thread the pool's only one, or the thread it was
            // handed to never started), is coded here.
            SegmentJob &front = *inFlight.front();
            bool mine = false;
            {
                std::lock_guard<std::mutex> lock(work->mutex);
                if (!front.claimed)
                    front.claimed = mine = true;
            }
            if (mine) {
                encodeSegment(front.segment, image, quality);
                std::lock_guard<std::mutex> lock(work->mutex);
                front.segment.done = true;
            } else {
                std::unique_lock<std::mutex> lock(work->mutex);
                work->finished.wait(lock, [&] { return front.segment.done; });
            }
            writeFront();
        }
    }
    const char end[2] = {char(0xFF), char(eoiMarker)};
    if (device.write(end, 2) != 2)
        throw deviceFailure(device);
}

} // namespace JpegCodecDetail
