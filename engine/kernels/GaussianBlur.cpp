// Recursive Gaussian (Young and van Vliet): a causal and an anti-causal
// third-order pass along each line, in single precision.
//
// Lines are filtered in groups of kLanes, interleaved in the line buffers so
// that the recursion runs across the lanes of a vector: each lane does
// exactly the arithmetic of a line filtered alone, so results do not depend
// on the grouping. Columns of a group are neighbours in memory, which keeps
// the column pass cache-friendly.
#include "engine/kernels/GaussianBlur.h"

#include "engine/kernels/GaussianKernel.h"
#include "engine/kernels/RowStripes.h"
#include "image/Allocation.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace {

constexpr int kLanes = 16;
// Samples of a row moved in one go between the image and the line buffers.
constexpr int kBlock = 16;

// Line extensions beyond this cannot be allocated anyway; refusing them
// early keeps the size arithmetic in range.
constexpr double kMaxBorder = double(1 << 26);

// The one-axis drivers divide by b0 for every sample; the 2-D driver
// multiplies by 1/b0. Both are kept so that results match each driver's
// own arithmetic.
template <bool MultiplyByInverse>
struct Recursion
{
    float B;
    float b1;
    float b2;
    float b3;
    float b0;
    float inverseB0;

    float step(float x, float w1, float w2, float w3) const
    {
        const float feedback = (b1 * w1 + b2 * w2) + b3 * w3;
        return B * x + (MultiplyByInverse ? feedback * inverseB0 : feedback / b0);
    }
};

template <typename T>
inline T storeSample(float y)
{
    return T(clampToRange(double(y) + 0.5, SampleTraits<T>::maxValue));
}

template <>
inline float storeSample<float>(float y)
{
    return y;
}

// Filters `lanes` lines of n samples each (line l at starts[l], samples
// sampleStep apart; rows when alongRows). x and y hold kLanes * (n + 2E) floats each.
// Built twice, the loops over the lanes vectorised for AVX2 and for the
// baseline processor, and the one the processor runs chosen at start-up:
// each lane's arithmetic is the same in both.
template <typename T, bool MultiplyByInverse>
__attribute__((target_clones("avx2", "default"))) void filterGroup(T *const *starts, int lanes, bool alongRows, std::ptrdiff_t sampleStep, int n, int E,
                 bool extendEdges, const Recursion<MultiplyByInverse> &r, float *x, float *y)
{
    constexpr int L = kLanes;
    const int N = n + 2 * E;
    // Unused lanes repeat the first line: they compute harmlessly and are
    // never written back.
    const T *src[L];
    for (int l = 0; l < L; ++l)
        src[l] = starts[l < lanes ? l : 0];

    for (int l = 0; l < L; ++l) {
        const float front = extendEdges ? float(src[l][0]) : 0.0f;
        const float back = extendEdges ? float(src[l][std::ptrdiff_t(n - 1) * sampleStep]) : 0.0f;
        for (int k = 0; k < E; ++k) {
            x[k * L + l] = front;
            x[(E + n + k) * L + l] = back;
        }
    }
    if (alongRows) {
        // Rows: read each line a block at a time, so that every line is
        // streamed in whole cache lines.
        for (int i0 = 0; i0 < n; i0 += kBlock) {
            const int i1 = std::min(n, i0 + kBlock);
            for (int l = 0; l < L; ++l)
                for (int i = i0; i < i1; ++i)
                    x[std::ptrdiff_t(E + i) * L + l] = float(src[l][std::ptrdiff_t(i) * sampleStep]);
        }
    } else {
        // Columns: the lanes are neighbours in memory.
        for (int i = 0; i < n; ++i) {
            float *d = x + std::ptrdiff_t(E + i) * L;
            const std::ptrdiff_t offset = std::ptrdiff_t(i) * sampleStep;
            for (int l = 0; l < L; ++l)
                d[l] = float(src[l][offset]);
        }
    }

    // Causal pass in place; it starts from the unfiltered front extension.
    for (int k = E; k < N; ++k) {
        float *c = x + std::ptrdiff_t(k) * L;
        for (int l = 0; l < L; ++l)
            c[l] = r.step(c[l], c[l - L], c[l - 2 * L], c[l - 3 * L]);
    }

    // Anti-causal pass from zeros beyond the back extension; its last three
    // positions are never computed.
    std::fill(y + std::ptrdiff_t(N - 3) * L, y + std::ptrdiff_t(N) * L, 0.0f);
    for (int k = N - 4; k >= E; --k) {
        float *c = y + std::ptrdiff_t(k) * L;
        const float *w = x + std::ptrdiff_t(k) * L;
        for (int l = 0; l < L; ++l)
            c[l] = r.step(w[l], c[l + L], c[l + 2 * L], c[l + 3 * L]);
    }

    if (alongRows) {
        for (int i0 = 0; i0 < n; i0 += kBlock) {
            const int i1 = std::min(n, i0 + kBlock);
            for (int l = 0; l < lanes; ++l)
                for (int i = i0; i < i1; ++i)
                    starts[l][std::ptrdiff_t(i) * sampleStep] = storeSample<T>(y[std::ptrdiff_t(E + i) * L + l]);
        }
    } else {
        for (int i = 0; i < n; ++i) {
            const float *s = y + std::ptrdiff_t(E + i) * L;
            const std::ptrdiff_t offset = std::ptrdiff_t(i) * sampleStep;
            for (int l = 0; l < lanes; ++l)
                starts[l][offset] = storeSample<T>(s[l]);
        }
    }
}

struct LineBuffers
{
    std::unique_ptr<float[]> x;
    std::unique_ptr<float[]> y;

    LineBuffers(int longestLine, int E)
    {
        const std::size_t count = std::size_t(kLanes) * (std::size_t(longestLine) + 2 * std::size_t(E));
        x = allocateArray<float>(count);
        y = allocateArray<float>(count);
        std::fill(x.get(), x.get() + count, 0.0f);
        std::fill(y.get(), y.get() + count, 0.0f);
    }
};

// Line buffers of the calling thread, kept for its next group of lines:
// the shared blur runs many short groups on every thread of the pool.
struct ThreadLineBuffers
{
    std::unique_ptr<float[]> x;
    std::unique_ptr<float[]> y;
    std::size_t capacity = 0;

    void reserve(int longestLine, int E)
    {
        const std::size_t count = std::size_t(kLanes) * (std::size_t(longestLine) + 2 * std::size_t(E));
        if (count <= capacity)
            return;
        x = allocateArray<float>(count);
        y = allocateArray<float>(count);
        std::fill(x.get(), x.get() + count, 0.0f);
        std::fill(y.get(), y.get() + count, 0.0f);
        capacity = count;
    }
};

// Groups of kLanes lines in one chunk of the shared blur: a few hundred
// microseconds of work, against a few microseconds of hand-over.
constexpr int kGroupsPerChunk = 4;

// Every row (rows) or every column of the image in groups of kLanes lines;
// the runner decides which threads filter the groups and how progress is
// told. The abort is asked before each line: the lines before the one that
// saw it are filtered, as if they had been done one by one.
template <typename T, bool MultiplyByInverse, typename Runner>
void filterLines(SingleChannelImage<T> &image, bool rows, int E, bool extendEdges,
                 const Recursion<MultiplyByInverse> &r, const AbortTester &abortTester, ProgressUpdateSink *sink,
                 double from, double to, const Runner &runner)
{
    const Rect b = image.bounds();
    const int lineCount = rows ? b.height() : b.width();
    const int n = rows ? b.width() : b.height();
    const std::ptrdiff_t sampleStep = rows ? image.pixelStride : image.rowStride;
    // The group of lines from `first` through the buffers x and y;
    // beforeLine(k) is told of line k before it is taken.
    const auto filterGroupFrom = [&](int first, float *x, float *y, const auto &beforeLine) {
        const int lanes = std::min(kLanes, lineCount - first);
        T *starts[kLanes];
        int ready = 0;
        bool aborted = false;
        for (int j = 0; j < lanes; ++j) {
            const int k = first + j;
            beforeLine(k);
            if (abortTester.isAborted()) {
                aborted = true;
                break;
            }
            starts[j] = rows ? image.row(b.top + k) : image.pixel(b.left + k, b.top);
            ++ready;
        }
        if (ready > 0)
            filterGroup<T, MultiplyByInverse>(starts, ready, rows, sampleStep, n, E, extendEdges, r, x, y);
        if (aborted)
            throw RenderAbortException();
    };
    runner(lineCount, n, E, sink, from, to, filterGroupFrom);
}

// The groups one after another on the calling thread, each line's progress
// told.
struct GroupsInTurn
{
    template <typename FilterGroupFrom>
    void operator()(int lineCount, int n, int E, ProgressUpdateSink *sink, double from, double to,
                    const FilterGroupFrom &filterGroupFrom) const
    {
        LineBuffers buffers(n, E);
        const auto tellLine = [&](int k) {
            if (sink)
                sink->update(from + (double(k) / double(lineCount)) * (to - from));
        };
        for (int first = 0; first < lineCount; first += kLanes)
            filterGroupFrom(first, buffers.x.get(), buffers.y.get(), tellLine);
    }
};

// The groups in chunks on whichever threads of the pool are free; progress
// is told per chunk.
struct GroupsShared
{
    template <typename FilterGroupFrom>
    void operator()(int lineCount, int n, int E, ProgressUpdateSink *sink, double from, double to,
                    const FilterGroupFrom &filterGroupFrom) const
    {
        const int groups = chunkCount(lineCount, kLanes);
        ProgressRange range(sink, from, to);
        runChunks(
            chunkCount(groups, kGroupsPerChunk),
            [&](int chunk) {
                static thread_local ThreadLineBuffers buffers;
                buffers.reserve(n, E);
                const auto tellNothing = [](int) {};
                const int lastGroup = std::min(groups, (chunk + 1) * kGroupsPerChunk);
                for (int g = chunk * kGroupsPerChunk; g < lastGroup; ++g)
                    filterGroupFrom(g * kLanes, buffers.x.get(), buffers.y.get(), tellNothing);
            },
            sink ? &range : nullptr);
    }
};

template <bool MultiplyByInverse>
Recursion<MultiplyByInverse> recursionFor(double sigma)
{
    const RecursiveGaussianCoefficients c = recursiveGaussianCoefficients(sigma);
    return Recursion<MultiplyByInverse>{c.B, c.b1, c.b2, c.b3, c.b0, 1.0f / c.b0};
}

bool tooSmallForRecursion(const Rect &b)
{
    return b.width() < 4 || b.height() < 4;
}

} // namespace

RecursiveGaussianCoefficients recursiveGaussianCoefficients(double sigma)
{
    RecursiveGaussianCoefficients c;
    double q;
    if (sigma >= 2.5)
        q = 0.98711 * sigma - 0.96330;
    else
        q = 3.97156 - 4.14554 * std::sqrt(1.0 - 0.26891 * sigma);
    const float qf = float(q);
    c.q = qf;
    c.b0 = 1.57825f + 2.44413f * qf + 1.4281f * qf * qf + 0.422205f * qf * qf * qf;
    c.b1 = 2.44413f * qf + 2.85619f * qf * qf + 1.26661f * qf * qf * qf;
    c.b2 = -(1.4281f * qf * qf + 1.26661f * qf * qf * qf);
    c.b3 = 0.422205f * qf * qf * qf;
    c.B = 1.0f - (c.b1 + c.b2 + c.b3) / c.b0;
    return c;
}

int recursiveGaussianBorder(double sigma, bool extendEdges)
{
    const double e = extendEdges ? std::floor(6.0 * sigma + 0.5) : std::floor(3.0 * sigma + 0.5);
    if (e > kMaxBorder)
        throwBadAllocation();
    return std::max(extendEdges ? 10 : 3, int(e));
}

namespace {

template <typename T, typename Runner>
BFResult blurBothAxes(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester, bool extendEdges,
                      ProgressUpdateSink *sink, double progressFrom, double progressTo, const Runner &runner)
{
    if (!(sigma >= 0.01))
        return BFResult(0);
    if (sigma < 0.5)
        return GaussianKernel::twoDimensional(sigma).apply2D(image, abortTester, extendEdges, sink,
                                                             progressFrom, progressTo);
    if (tooSmallForRecursion(image.bounds()))
        return BFResult(0);
    const Recursion<true> r = recursionFor<true>(sigma);
    const int E = recursiveGaussianBorder(sigma, extendEdges);
    const double mid = (progressFrom + progressTo) / 2.0;
    // The rows are all written back before the first column is read.
    filterLines<T, true>(image, true, E, extendEdges, r, abortTester, sink, progressFrom, mid, runner);
    filterLines<T, true>(image, false, E, extendEdges, r, abortTester, sink, mid, progressTo, runner);
    return BFResult(0);
}

} // namespace

template <typename T>
BFResult gaussianBlur(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                      bool extendEdges, ProgressUpdateSink *sink, double progressFrom, double progressTo)
{
    return blurBothAxes(image, sigma, abortTester, extendEdges, sink, progressFrom, progressTo, GroupsInTurn());
}

template <typename T>
BFResult gaussianBlurShared(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                            bool extendEdges, ProgressUpdateSink *sink, double progressFrom, double progressTo)
{
    return blurBothAxes(image, sigma, abortTester, extendEdges, sink, progressFrom, progressTo, GroupsShared());
}

namespace {

template <typename T>
BFResult blurOneAxis(SingleChannelImage<T> &image, bool rows, double sigma, const AbortTester &abortTester,
                     bool extendEdges, ProgressUpdateSink *sink, double progressFrom, double progressTo)
{
    // The 3-tap weights are undefined for a sigma of 0 or less.
    if (!(sigma > 0.0))
        return BFResult(0);
    if (sigma < 0.5) {
        GaussianKernel kernel = GaussianKernel::oneAxis(sigma);
        if (rows)
            kernel.applyHorizontal(image, abortTester, extendEdges, sink, progressFrom, progressTo);
        else
            kernel.applyVertical(image, abortTester, extendEdges, sink, progressFrom, progressTo);
        return BFResult(0);
    }
    const Rect b = image.bounds();
    if (tooSmallForRecursion(b))
        return BFResult(0);
    const Recursion<false> r = recursionFor<false>(sigma);
    const int E = recursiveGaussianBorder(sigma, extendEdges);
    filterLines<T, false>(image, rows, E, extendEdges, r, abortTester, sink, progressFrom, progressTo,
                          GroupsInTurn());
    return BFResult(0);
}

} // namespace

template <typename T>
BFResult gaussianBlurHorizontal(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                                bool extendEdges, ProgressUpdateSink *sink, double progressFrom,
                                double progressTo)
{
    return blurOneAxis(image, true, sigma, abortTester, extendEdges, sink, progressFrom, progressTo);
}

template <typename T>
BFResult gaussianBlurVertical(SingleChannelImage<T> &image, double sigma, const AbortTester &abortTester,
                              bool extendEdges, ProgressUpdateSink *sink, double progressFrom,
                              double progressTo)
{
    return blurOneAxis(image, false, sigma, abortTester, extendEdges, sink, progressFrom, progressTo);
}

#define AMPLIRO_GAUSSIAN_INSTANTIATE(Fn, T)                                                              \
    template BFResult Fn(SingleChannelImage<T> &, double, const AbortTester &, bool, ProgressUpdateSink *, \
                         double, double);
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlur, unsigned char)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlur, unsigned short)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlur, float)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlurShared, unsigned char)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlurShared, unsigned short)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlurShared, float)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlurHorizontal, unsigned char)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlurHorizontal, unsigned short)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlurVertical, unsigned char)
AMPLIRO_GAUSSIAN_INSTANTIATE(gaussianBlurVertical, unsigned short)
#undef AMPLIRO_GAUSSIAN_INSTANTIATE
