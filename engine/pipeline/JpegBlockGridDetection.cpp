// JPEG block-grid detection: edge profiles, peak marks per block window, a
// histogram of the marks, and the blockiness at the chosen phases.
#include "engine/pipeline/JpegBlockGridDetection.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <stdexcept>

namespace {

// One line of the plane (and of the source's alpha) walked by position.
template <typename T>
struct LineWalk
{
    // Positions count from the plane's own left or top edge, and both steps are in samples of T,
    // because they offset T pointers.
    const T *grey = nullptr;
    std::ptrdiff_t greyStep = 0;
    const T *alpha = nullptr; // null when the source has no alpha
    std::ptrdiff_t alphaStep = 0;

    int at(int p) const { return grey[p * greyStep]; }
    // Only an alpha of exactly 0 takes a pixel out; one that is nearly transparent still counts.
    bool transparent(int p) const { return alpha && alpha[p * alphaStep] == 0; }
};

// Direction 0 walks along row line, direction 1 down column line; line is an absolute coordinate.
// Both pointers start at the same absolute pixel, so position p means the same place in plane and
// source even when the source is the larger of the two.
template <typename T>
LineWalk<T> lineWalk(const JpegBlockGridJob<T> &job, int direction, int line)
{
    const Rect b = job.luminance.bounds();
    const int x = direction == 0 ? b.left : line;
    const int y = direction == 0 ? line : b.top;
    LineWalk<T> walk;
    walk.grey = job.luminance.pixel(x, y);
    walk.greyStep = direction == 0 ? job.luminance.pixelStride : job.luminance.rowStride;
    if (job.source.layout.hasAlpha) {
        walk.alpha = job.source.pixel(x, y) + job.source.layout.alphaIndex();
        walk.alphaStep = direction == 0 ? job.source.pixelStride : job.source.rowStride;
    }
    return walk;
}

// Run by each template entry point, since scans and measurement can also be called on their own.
// Alpha is read from the source at the plane's coordinates, and the block size serves as divisor
// and loop step, so both must hold before any pixel is touched.
template <typename T>
void checkJob(const JpegBlockGridJob<T> &job)
{
    if (job.blockSize < 1)
        throw std::invalid_argument("block size below 1");
    if (!job.luminance.bounds().isInside(job.source.bounds()))
        throw std::invalid_argument("the source does not cover the luminance plane");
}

// Lowest bin holding the largest count of marked positions modulo the block
// size; 0 when nothing is marked.
int histogramPhase(const std::vector<bool> &marks, int blockSize)
{
    std::vector<int> histogram(std::size_t(blockSize), 0);
    for (std::size_t i = 0; i < marks.size(); ++i)
        if (marks[i])
            ++histogram[i % std::size_t(blockSize)];
    int phase = 0;
    // The strict comparison keeps the lowest bin on a tie. With blocks of 8, marks at 15, 23 and
    // 28 fall into bins 7, 7 and 4, which gives phase 7.
    for (int k = 1; k < blockSize; ++k)
        if (histogram[std::size_t(k)] > histogram[std::size_t(phase)])
            phase = k;
    return phase;
}

} // namespace

template <typename T>
void scanBlockEdges(const JpegBlockGridJob<T> &job, std::vector<std::int64_t> &profile, int direction,
                    ProgressUpdateSink *progress)
{
    checkJob(job);
    const Rect b = job.luminance.bounds();
    const int length = direction == 0 ? b.width() : b.height();
    const int lineCount = direction == 0 ? b.height() : b.width();
    const int firstLine = direction == 0 ? b.top : b.left;
    profile.assign(std::size_t(length > 0 ? length : 0), 0);

    // About 25 evenly spaced lines; a line next to rejected (transparent)
    // pixels is followed by one more, so that holes do not thin the sample.
    const int step = lineCount / 25 > 1 ? lineCount / 25 : 1;
    int counter = 0;
    bool rejected = false;
    // Two lines at the start and three at the end are left out. With fewer than 6 lines the loop
    // never runs, so the division by lineCount - 1 below cannot meet 0.
    for (int line = firstLine + 2; line <= firstLine + lineCount - 4; ++line) {
        const bool examine = counter % step == 0 || rejected;
        // Skipped lines count too, which keeps the examined ones on multiples of step: with 1000
        // lines, step is 40 and counters 0, 40, 80 are taken.
        ++counter;
        if (!examine)
            continue;
        rejected = false;
        if (job.abortTester)
            job.abortTester->testAbort();
        if (progress)
            progress->update(double(counter) / double(lineCount - 1));

        const LineWalk<T> l = lineWalk(job, direction, line);
        // These limits keep p - 2 and p + 3 on the line. Entries 0, 1 and the last three therefore
        // stay 0, and a line shorter than 6 leaves the whole profile at 0.
        for (int p = 2; p <= length - 4; ++p) {
            if (l.transparent(p) || l.transparent(p + 1)) {
                rejected = true;
                continue;
            }
            // The four steps around the pair p, p + 1, without the step
            // between them.
            const int sum = std::abs(l.at(p - 1) - l.at(p - 2)) + std::abs(l.at(p) - l.at(p - 1)) +
                            std::abs(l.at(p + 2) - l.at(p + 1)) + std::abs(l.at(p + 3) - l.at(p + 2));
            if (l.transparent(p - 2) || l.transparent(p - 1) || l.transparent(p + 2) || l.transparent(p + 3)) {
                rejected = true;
                continue;
            }
            // Flat surroundings give nothing to compare with and would make the divisor below 0.
            if (sum == 0)
                continue;
            const double score = double(std::abs(l.at(p + 1) - l.at(p - 1))) / (0.25 * double(sum));
            // Rounding up lets any score above 0 add at least 1: 0.4 adds 1 and 2.5 adds 3. An
            // entry is thus 0 only where no examined line scored above 0, which is what
            // markBlockPeaks tests for.
            profile[std::size_t(p)] += std::int64_t(std::ceil(score));
        }
    }
}

void markBlockPeaks(std::vector<bool> &marks, const std::vector<std::int64_t> &profile, int blockSize)
{
    const std::size_t n = profile.size();
    marks.assign(n, false);
    if (blockSize < 1)
        return;
    const std::size_t b = std::size_t(blockSize);
    // The windows are 1..b, b + 1..2b and so on; position 0 belongs to none. With 24 entries and
    // blocks of 8 they are 1..8 and 9..16, as 17..24 would pass the end. The test of n comes first
    // because n - 1 wraps around for an empty profile.
    for (std::size_t end = b; n > 0 && end <= n - 1; end += b) {
        std::size_t best = end - b + 1;
        bool hasZero = false;
        for (std::size_t i = end - b + 1; i <= end; ++i) {
            if (profile[i] == 0)
                hasZero = true;
            if (profile[i] > profile[best])
                best = i;
        }
        // In a profile from scanBlockEdges the unscored ends are 0, so the first window, which
        // holds position 1, gets no mark, nor does one that reaches into the last three entries.
        if (!hasZero)
            marks[best] = true;
    }
}

template <typename T>
float measureBlockiness(const JpegBlockGridJob<T> &job, const BlockPhase &phases)
{
    checkJob(job);
    const Rect r = job.luminance.bounds();
    const int b = job.blockSize;
    const bool hasAlpha = job.source.layout.hasAlpha;
    const int alphaIndex = job.source.layout.alphaIndex();
    auto transparent = [&](int x, int y) { return hasAlpha && job.source.pixel(x, y)[alphaIndex] == 0; };

    float sum = 0.0f;
    int count = 0;
    auto accumulate = [&](int after, int before) {
        // A step of 0 inside the block is treated as 1 to avoid dividing by 0: steps of 12 after
        // and 4 before add 3, while 12 after and 0 before add 12. Two steps of 0 add 0 but still
        // count, which lowers the mean.
        sum += before == 0 ? float(after) : float(after) / float(before);
        ++count;
    };

    // Boundaries between columns: every row, one column in b.
    for (int y = r.top; y <= r.bottom - 2; ++y) {
        if (job.abortTester)
            job.abortTester->testAbort();
        const T *g = job.luminance.row(y);
        // A phase outside 0..b - 1 names no column, and a negative one could start x left of the
        // plane.
        if (phases.x < 0 || phases.x >= b)
            break;
        // With b = 8 and phase 7 the first column is 15, where the step 15 to 16 is set against 14
        // to 15. Starting a block in keeps x - 1 inside the plane, and the upper limit does so for
        // x + 1.
        for (int x = r.left + b + phases.x; x <= r.right - 2; x += b) {
            if (transparent(x - 1, y) || transparent(x, y) || transparent(x + 1, y))
                continue;
            const int i = x - r.left;
            accumulate(std::abs(int(g[i + 1]) - int(g[i])), std::abs(int(g[i]) - int(g[i - 1])));
        }
    }
    // Boundaries between rows: one row in b, every column.
    for (int y = r.top + b; y <= r.bottom - 2; ++y) {
        if (job.abortTester)
            job.abortTester->testAbort();
        if (positiveModulo(y - r.top, b) != phases.y)
            continue;
        const T *above = job.luminance.row(y - 1);
        const T *g = job.luminance.row(y);
        const T *below = job.luminance.row(y + 1);
        for (int x = r.left; x <= r.right - 2; ++x) {
            if (transparent(x, y - 1) || transparent(x, y) || transparent(x, y + 1))
                continue;
            const int i = x - r.left;
            accumulate(std::abs(int(below[i]) - int(g[i])), std::abs(int(g[i]) - int(above[i])));
        }
    }
    // A plane too small for any boundary, or one with all of them transparent, yields 0.
    return count > 0 ? sum / float(count) : 0.0f;
}

template <typename T>
BlockPhase detectJpegBlockGrid(JpegBlockGridJob<T> &job, ProgressUpdateSink *progress)
{
    checkJob(job);
    // Only the scans report; the other parts keep their share of the range
    // so that the caller's progress rises evenly.
    ProgressRange horizontalScan(progress, 0.1, 0.2);
    ProgressRange verticalScan(progress, 0.3, 0.4);

    BlockPhase phases;
    std::vector<std::int64_t> profile;
    std::vector<bool> marks;

    // Each scan and marking refills its vector, so the second direction inherits nothing from the
    // first. Without marks the phase is 0 and blockiness is still measured there.
    scanBlockEdges(job, profile, 0, &horizontalScan);
    markBlockPeaks(marks, profile, job.blockSize);
    phases.x = histogramPhase(marks, job.blockSize);

    scanBlockEdges(job, profile, 1, &verticalScan);
    markBlockPeaks(marks, profile, job.blockSize);
    phases.y = histogramPhase(marks, job.blockSize);

    // Needs both phases, and is stored last so that an exception on the way leaves the old value.
    job.blockiness = measureBlockiness(job, phases);
    return phases;
}

template BlockPhase detectJpegBlockGrid(JpegBlockGridJob<unsigned char> &, ProgressUpdateSink *);
template BlockPhase detectJpegBlockGrid(JpegBlockGridJob<unsigned short> &, ProgressUpdateSink *);
template void scanBlockEdges(const JpegBlockGridJob<unsigned char> &, std::vector<std::int64_t> &, int,
                             ProgressUpdateSink *);
template void scanBlockEdges(const JpegBlockGridJob<unsigned short> &, std::vector<std::int64_t> &, int,
                             ProgressUpdateSink *);
template float measureBlockiness(const JpegBlockGridJob<unsigned char> &, const BlockPhase &);
template float measureBlockiness(const JpegBlockGridJob<unsigned short> &, const BlockPhase &);
