// Recursive Gaussian (Young and van Vliet): a causal and an anti-causal
// third-order pass along each line, in single precision.
//
// Lines are filtered in groups (see lanesFor), interleaved in a line buffer
// so that the recursion runs across the lanes of a vector: each lane does
// exactly the arithmetic of a line filtered alone, so results do not depend
// on the grouping. Columns of a group are neighbours in memory, which keeps
// the column pass cache-friendly; rows move through the buffer in squares
// transposed in registers.
#include "engine/kernels/GaussianBlur.h"

#include "engine/kernels/GaussianKernel.h"
#include "engine/kernels/RowStripes.h"
#include "image/Allocation.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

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

// Eight lanes of the recursion; the compiler splits them into two SSE
// registers for the baseline processor. Written as plain products and sums
// (contraction into fused multiply-adds is off for the whole build), so
// every lane rounds as the scalar step does.
// The helpers below are inlined into the clones, never called across the
// two instruction sets, so the warning on passing such vectors by value
// does not apply.
#pragma GCC diagnostic ignored "-Wpsabi"
typedef float Lanes8 __attribute__((vector_size(32)));
// Inlined into each clone of filterGroup, so that it runs in the clone's
// instruction set.
#define AMPLIRO_INLINE inline __attribute__((always_inline))
typedef int Ints8 __attribute__((vector_size(32)));

AMPLIRO_INLINE Lanes8 loadLanes(const float *p)
{
    Lanes8 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

AMPLIRO_INLINE void storeLanes(float *p, const Lanes8 &v)
{
    std::memcpy(p, &v, sizeof v);
}

AMPLIRO_INLINE Lanes8 splat(float f)
{
    Lanes8 v;
    for (int i = 0; i < 8; ++i)
        v[i] = f;
    return v;
}

template <bool MultiplyByInverse>
struct RecursionLanes
{
    Lanes8 B, b1, b2, b3, b0, inverseB0;

    explicit RecursionLanes(const Recursion<MultiplyByInverse> &r)
        : B(splat(r.B)), b1(splat(r.b1)), b2(splat(r.b2)), b3(splat(r.b3)), b0(splat(r.b0)),
          inverseB0(splat(r.inverseB0))
    {
    }

    // Recursion::step, lane by lane.
    AMPLIRO_INLINE Lanes8 step(const Lanes8 &x, const Lanes8 &w1, const Lanes8 &w2, const Lanes8 &w3) const
    {
        const Lanes8 feedback = (b1 * w1 + b2 * w2) + b3 * w3;
        return B * x + (MultiplyByInverse ? feedback * inverseB0 : feedback / b0);
    }
};

#if defined(__SSE2__)
// storeSample of eight lanes, without the detour through double: the
// limits come first (a NaN becomes 0, as in clampToRange), and the sum
// with 0.5, exact in double, truncates to the whole part plus one where
// the fraction is at least a half.
template <typename T>
AMPLIRO_INLINE Ints8 storedSamples8(const float *s)
{
    const Lanes8 zero = Lanes8{};
    const Lanes8 top = splat(float(SampleTraits<T>::maxValue));
    Lanes8 y = loadLanes(s);
    y = y > zero ? y : zero;
    y = y < top ? y : top;
    const Ints8 whole = __builtin_convertvector(y, Ints8);
    const Lanes8 fraction = y - __builtin_convertvector(whole, Lanes8);
    // A true comparison is -1.
    return whole - (fraction >= splat(0.5f));
}

AMPLIRO_INLINE void splitInts(const Ints8 &v, __m128i &lo, __m128i &hi)
{
    std::memcpy(&lo, &v, 16);
    std::memcpy(&hi, reinterpret_cast<const char *>(&v) + 16, 16);
}

// Sixteen lanes from s as bytes.
AMPLIRO_INLINE __m128i storedBytes16(const float *s)
{
    __m128i a, b, c, d;
    splitInts(storedSamples8<unsigned char>(s), a, b);
    splitInts(storedSamples8<unsigned char>(s + 8), c, d);
    return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

// Eight lanes from s as 16-bit samples (0..32768: packed with a signed
// saturation from a shifted range, which keeps every value).
AMPLIRO_INLINE __m128i storedWords8(const float *s)
{
    const __m128i shift = _mm_set1_epi32(32768);
    __m128i a, b;
    splitInts(storedSamples8<unsigned short>(s), a, b);
    return _mm_xor_si128(_mm_packs_epi32(_mm_sub_epi32(a, shift), _mm_sub_epi32(b, shift)),
                         _mm_set1_epi16(short(0x8000)));
}

AMPLIRO_INLINE void widenBytes16(__m128i v, float *d)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i lo = _mm_unpacklo_epi8(v, zero);
    const __m128i hi = _mm_unpackhi_epi8(v, zero);
    _mm_storeu_ps(d, _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero)));
    _mm_storeu_ps(d + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero)));
    _mm_storeu_ps(d + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero)));
    _mm_storeu_ps(d + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero)));
}

AMPLIRO_INLINE void widenWords8(__m128i v, float *d)
{
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_ps(d, _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero)));
    _mm_storeu_ps(d + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(v, zero)));
}

// 16 x 16 bytes transposed in registers: row r becomes column r.
AMPLIRO_INLINE void transposeBytes(__m128i *v)
{
    __m128i t[16];
    for (int i = 0; i < 8; ++i) {
        t[i] = _mm_unpacklo_epi8(v[2 * i], v[2 * i + 1]);
        t[i + 8] = _mm_unpackhi_epi8(v[2 * i], v[2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        v[i] = _mm_unpacklo_epi16(t[2 * i], t[2 * i + 1]);
        v[i + 4] = _mm_unpackhi_epi16(t[2 * i], t[2 * i + 1]);
        v[i + 8] = _mm_unpacklo_epi16(t[8 + 2 * i], t[8 + 2 * i + 1]);
        v[i + 12] = _mm_unpackhi_epi16(t[8 + 2 * i], t[8 + 2 * i + 1]);
    }
    for (int i = 0; i < 8; ++i) {
        t[i] = _mm_unpacklo_epi32(v[2 * i], v[2 * i + 1]);
        t[i + 8] = _mm_unpackhi_epi32(v[2 * i], v[2 * i + 1]);
    }
    __m128i u[16];
    for (int i = 0; i < 4; ++i) {
        u[i] = _mm_unpacklo_epi64(t[2 * i], t[2 * i + 1]);
        u[i + 4] = _mm_unpackhi_epi64(t[2 * i], t[2 * i + 1]);
        u[i + 8] = _mm_unpacklo_epi64(t[8 + 2 * i], t[8 + 2 * i + 1]);
        u[i + 12] = _mm_unpackhi_epi64(t[8 + 2 * i], t[8 + 2 * i + 1]);
    }
    // The unpacking leaves column c in u[4 * (c % 4) + c / 4].
    for (int c = 0; c < 16; ++c)
        v[c] = u[4 * (c % 4) + c / 4];
}

// 8 x 8 16-bit samples transposed in registers.
AMPLIRO_INLINE void transposeWords(__m128i *v)
{
    __m128i t[8];
    for (int i = 0; i < 4; ++i) {
        t[i] = _mm_unpacklo_epi16(v[2 * i], v[2 * i + 1]);
        t[i + 4] = _mm_unpackhi_epi16(v[2 * i], v[2 * i + 1]);
    }
    __m128i u[8];
    for (int i = 0; i < 2; ++i) {
        u[i] = _mm_unpacklo_epi32(t[2 * i], t[2 * i + 1]);
        u[i + 2] = _mm_unpackhi_epi32(t[2 * i], t[2 * i + 1]);
        u[i + 4] = _mm_unpacklo_epi32(t[4 + 2 * i], t[4 + 2 * i + 1]);
        u[i + 6] = _mm_unpackhi_epi32(t[4 + 2 * i], t[4 + 2 * i + 1]);
    }
    for (int i = 0; i < 4; ++i) {
        t[2 * i] = _mm_unpacklo_epi64(u[2 * i], u[2 * i + 1]);
        t[2 * i + 1] = _mm_unpackhi_epi64(u[2 * i], u[2 * i + 1]);
    }
    for (int c = 0; c < 8; ++c)
        v[c] = t[c];
}
#endif

// Moves the lines into x (the extensions are filled apart): whole blocks
// through registers where the lines' layout allows, the rest sample by
// sample. Unused lanes repeat the first line.
template <typename T, int L>
AMPLIRO_INLINE void loadLines(const T *const *src, int lanes, bool alongRows, std::ptrdiff_t sampleStep,
                               bool contiguous, int n, int E, float *x)
{
    int done = 0;
#if defined(__SSE2__)
    if (alongRows && sampleStep == 1) {
        // Rows: a square of lines by samples transposed in registers.
        if constexpr (sizeof(T) == 1) {
            for (; done + 16 <= n; done += 16)
                for (int g = 0; g < L; g += 16) {
                    __m128i v[16];
                    for (int l = 0; l < 16; ++l)
                        v[l] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src[g + l] + done));
                    transposeBytes(v);
                    for (int i = 0; i < 16; ++i)
                        widenBytes16(v[i], x + std::ptrdiff_t(E + done + i) * L + g);
                }
        } else if constexpr (sizeof(T) == 2) {
            for (; done + 8 <= n; done += 8)
                for (int g = 0; g < L; g += 8) {
                    __m128i v[8];
                    for (int l = 0; l < 8; ++l)
                        v[l] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src[g + l] + done));
                    transposeWords(v);
                    for (int i = 0; i < 8; ++i)
                        widenWords8(v[i], x + std::ptrdiff_t(E + done + i) * L + g);
                }
        } else {
            for (; done + 4 <= n; done += 4)
                for (int g = 0; g < L; g += 4) {
                    __m128 a = _mm_loadu_ps(src[g] + done), b = _mm_loadu_ps(src[g + 1] + done);
                    __m128 c = _mm_loadu_ps(src[g + 2] + done), d = _mm_loadu_ps(src[g + 3] + done);
                    _MM_TRANSPOSE4_PS(a, b, c, d);
                    float *p = x + std::ptrdiff_t(E + done) * L + g;
                    _mm_storeu_ps(p, a);
                    _mm_storeu_ps(p + L, b);
                    _mm_storeu_ps(p + 2 * L, c);
                    _mm_storeu_ps(p + 3 * L, d);
                }
        }
    } else if (!alongRows && contiguous && lanes == L) {
        // Columns side by side: a row of lanes at a time.
        for (; done < n; ++done) {
            const T *s = src[0] + std::ptrdiff_t(done) * sampleStep;
            float *d = x + std::ptrdiff_t(E + done) * L;
            if constexpr (sizeof(T) == 1) {
                for (int g = 0; g < L; g += 16)
                    widenBytes16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + g)), d + g);
            } else if constexpr (sizeof(T) == 2) {
                for (int g = 0; g < L; g += 8)
                    widenWords8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + g)), d + g);
            } else {
                std::memcpy(d, s, L * sizeof(float));
            }
        }
    }
#endif
    if (alongRows) {
        // Rows: read each line a block at a time, so that every line is
        // streamed in whole cache lines.
        for (int i0 = done; i0 < n; i0 += kBlock) {
            const int i1 = std::min(n, i0 + kBlock);
            for (int l = 0; l < L; ++l)
                for (int i = i0; i < i1; ++i)
                    x[std::ptrdiff_t(E + i) * L + l] = float(src[l][std::ptrdiff_t(i) * sampleStep]);
        }
    } else {
        // Columns: the lanes are neighbours in memory.
        for (int i = done; i < n; ++i) {
            float *d = x + std::ptrdiff_t(E + i) * L;
            const std::ptrdiff_t offset = std::ptrdiff_t(i) * sampleStep;
            for (int l = 0; l < L; ++l)
                d[l] = float(src[l][offset]);
        }
    }
}

// The filtered lanes from x back into the first `lanes` lines.
template <typename T, int L>
AMPLIRO_INLINE void storeLines(T *const *starts, int lanes, bool alongRows, std::ptrdiff_t sampleStep,
                                bool contiguous, int n, int E, const float *x)
{
    int done = 0;
#if defined(__SSE2__)
    if (lanes == L && alongRows && sampleStep == 1) {
        if constexpr (sizeof(T) == 1) {
            for (; done + 16 <= n; done += 16)
                for (int g = 0; g < L; g += 16) {
                    __m128i v[16];
                    for (int i = 0; i < 16; ++i)
                        v[i] = storedBytes16(x + std::ptrdiff_t(E + done + i) * L + g);
                    transposeBytes(v);
                    for (int l = 0; l < 16; ++l)
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(starts[g + l] + done), v[l]);
                }
        } else if constexpr (sizeof(T) == 2) {
            for (; done + 8 <= n; done += 8)
                for (int g = 0; g < L; g += 8) {
                    __m128i v[8];
                    for (int i = 0; i < 8; ++i)
                        v[i] = storedWords8(x + std::ptrdiff_t(E + done + i) * L + g);
                    transposeWords(v);
                    for (int l = 0; l < 8; ++l)
                        _mm_storeu_si128(reinterpret_cast<__m128i *>(starts[g + l] + done), v[l]);
                }
        } else {
            for (; done + 4 <= n; done += 4)
                for (int g = 0; g < L; g += 4) {
                    const float *p = x + std::ptrdiff_t(E + done) * L + g;
                    __m128 a = _mm_loadu_ps(p), b = _mm_loadu_ps(p + L);
                    __m128 c = _mm_loadu_ps(p + 2 * L), d = _mm_loadu_ps(p + 3 * L);
                    _MM_TRANSPOSE4_PS(a, b, c, d);
                    _mm_storeu_ps(starts[g] + done, a);
                    _mm_storeu_ps(starts[g + 1] + done, b);
                    _mm_storeu_ps(starts[g + 2] + done, c);
                    _mm_storeu_ps(starts[g + 3] + done, d);
                }
        }
    } else if (lanes == L && !alongRows && contiguous) {
        for (; done < n; ++done) {
            T *d = starts[0] + std::ptrdiff_t(done) * sampleStep;
            const float *s = x + std::ptrdiff_t(E + done) * L;
            if constexpr (sizeof(T) == 1) {
                for (int g = 0; g < L; g += 16)
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + g), storedBytes16(s + g));
            } else if constexpr (sizeof(T) == 2) {
                for (int g = 0; g < L; g += 8)
                    _mm_storeu_si128(reinterpret_cast<__m128i *>(d + g), storedWords8(s + g));
            } else {
                std::memcpy(d, s, L * sizeof(float));
            }
        }
    }
#endif
    if (alongRows) {
        for (int i0 = done; i0 < n; i0 += kBlock) {
            const int i1 = std::min(n, i0 + kBlock);
            for (int l = 0; l < lanes; ++l)
                for (int i = i0; i < i1; ++i)
                    starts[l][std::ptrdiff_t(i) * sampleStep] = storeSample<T>(x[std::ptrdiff_t(E + i) * L + l]);
        }
    } else {
        for (int i = done; i < n; ++i) {
            const float *s = x + std::ptrdiff_t(E + i) * L;
            const std::ptrdiff_t offset = std::ptrdiff_t(i) * sampleStep;
            for (int l = 0; l < lanes; ++l)
                starts[l][offset] = storeSample<T>(s[l]);
        }
    }
}

// Filters `lanes` lines of n samples each (line l at starts[l], samples
// sampleStep apart; rows when alongRows). x holds L * (n + 2E) floats: the
// causal pass overwrites the input, the anti-causal pass the causal result
// (each position is read before it is written). contiguous: the lines are
// columns one sample apart.
// Built twice, the loops over the lanes vectorised for AVX2 and for the
// baseline processor, and the one the processor runs chosen at start-up:
// each lane's arithmetic is the same in both.
template <typename T, bool MultiplyByInverse, int L>
__attribute__((target_clones("avx2", "default"))) void
filterGroup(T *const *starts, int lanes, bool alongRows, std::ptrdiff_t sampleStep, bool contiguous, int n, int E,
            bool extendEdges, const Recursion<MultiplyByInverse> &recursion, float *x)
{
    static_assert(L % 16 == 0, "lanes in whole blocks");
    constexpr int V = L / 8;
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
            x[std::ptrdiff_t(k) * L + l] = front;
            x[std::ptrdiff_t(E + n + k) * L + l] = back;
        }
    }
    loadLines<T, L>(src, lanes, alongRows, sampleStep, contiguous, n, E, x);

    // The previous output of each lane stays in a register: only its
    // product lies on the chain from one position to the next.
    const RecursionLanes<MultiplyByInverse> r(recursion);
    Lanes8 w1[V];
    // Causal pass in place; it starts from the unfiltered front extension.
    for (int v = 0; v < V; ++v)
        w1[v] = loadLanes(x + std::ptrdiff_t(E - 1) * L + 8 * v);
    for (int k = E; k < N; ++k) {
        float *c = x + std::ptrdiff_t(k) * L;
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) {
            const Lanes8 out =
                r.step(loadLanes(c + 8 * v), w1[v], loadLanes(c - 2 * L + 8 * v), loadLanes(c - 3 * L + 8 * v));
            storeLanes(c + 8 * v, out);
            w1[v] = out;
        }
    }

    // Anti-causal pass in place, from zeros beyond the back extension; its
    // last three positions are never computed.
    std::fill(x + std::ptrdiff_t(N - 3) * L, x + std::ptrdiff_t(N) * L, 0.0f);
    for (int v = 0; v < V; ++v)
        w1[v] = Lanes8{};
    for (int k = N - 4; k >= E; --k) {
        float *c = x + std::ptrdiff_t(k) * L;
#pragma GCC unroll 8
        for (int v = 0; v < V; ++v) {
            const Lanes8 out =
                r.step(loadLanes(c + 8 * v), w1[v], loadLanes(c + 2 * L + 8 * v), loadLanes(c + 3 * L + 8 * v));
            storeLanes(c + 8 * v, out);
            w1[v] = out;
        }
    }

    storeLines<T, L>(starts, lanes, alongRows, sampleStep, contiguous, n, E, x);
}

// Lines filtered together: enough independent recursions to keep the
// processor's multipliers and adders busy while each lane's step waits for
// its previous output (five dependent operations, a division's longer
// latency in the one-axis drivers). Columns take more: their lanes are
// neighbours in memory, read and written in whole cache lines.
template <bool MultiplyByInverse>
constexpr int lanesFor(bool rows)
{
    return rows && MultiplyByInverse ? 32 : 64;
}

// A line buffer grown to the longest group asked of it. The shared blur
// keeps one per thread (threadLineBuffer) for its next group of lines: it
// runs many short groups on every thread of the pool.
struct LineBuffer
{
    BlockArray<float> x;
    std::size_t capacity = 0;

    void reserve(int lanes, int longestLine, int E)
    {
        const std::size_t count = std::size_t(lanes) * (std::size_t(longestLine) + 2 * std::size_t(E));
        if (count <= capacity)
            return;
        x = allocateArray<float>(count);
        std::fill(x.get(), x.get() + count, 0.0f);
        capacity = count;
    }
};

// The calling thread's line buffer, one for every sample type and group
// size: a chunk holds it only while it filters its groups, and waits for
// nothing meanwhile.
LineBuffer &threadLineBuffer()
{
    static thread_local LineBuffer buffers;
    return buffers;
}

// Lines in one chunk of the shared blur: a few hundred microseconds of
// work, against a few microseconds of hand-over.
constexpr int kLinesPerChunk = 64;

// Every row (rows) or every column of the image in groups of L lines;
// the runner decides which threads filter the groups and how progress is
// told. The abort is asked before each line: the lines before the one that
// saw it are filtered, as if they had been done one by one.
template <typename T, bool MultiplyByInverse, int L, typename Runner>
void filterLinesIn(SingleChannelImage<T> &image, bool rows, int E, bool extendEdges,
                   const Recursion<MultiplyByInverse> &r, const AbortTester &abortTester, ProgressUpdateSink *sink,
                   double from, double to, const Runner &runner)
{
    const Rect b = image.bounds();
    const int lineCount = rows ? b.height() : b.width();
    const int n = rows ? b.width() : b.height();
    const std::ptrdiff_t sampleStep = rows ? image.pixelStride : image.rowStride;
    const bool contiguous = !rows && image.pixelStride == 1;
    // The group of lines from `first` through the buffer x; beforeLine(k)
    // is told of line k before it is taken.
    const auto filterGroupFrom = [&](int first, float *x, const auto &beforeLine) {
        const int lanes = std::min(L, lineCount - first);
        T *starts[L];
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
            filterGroup<T, MultiplyByInverse, L>(starts, ready, rows, sampleStep, contiguous, n, E, extendEdges, r,
                                                 x);
        if (aborted)
            throw RenderAbortException();
    };
    runner(L, lineCount, n, E, sink, from, to, filterGroupFrom);
}

template <typename T, bool MultiplyByInverse, typename Runner>
void filterLines(SingleChannelImage<T> &image, bool rows, int E, bool extendEdges,
                 const Recursion<MultiplyByInverse> &r, const AbortTester &abortTester, ProgressUpdateSink *sink,
                 double from, double to, const Runner &runner)
{
    // Only the 2-D blur's rows take 32 lanes: the one-axis drivers never
    // build that group size.
    if constexpr (MultiplyByInverse) {
        if (lanesFor<MultiplyByInverse>(rows) == 32) {
            filterLinesIn<T, MultiplyByInverse, 32>(image, rows, E, extendEdges, r, abortTester, sink, from, to,
                                                    runner);
            return;
        }
    }
    static_assert(lanesFor<MultiplyByInverse>(false) == 64, "columns take 64 lanes");
    filterLinesIn<T, MultiplyByInverse, 64>(image, rows, E, extendEdges, r, abortTester, sink, from, to, runner);
}

// The groups one after another on the calling thread, each line's progress
// told.
struct GroupsInTurn
{
    template <typename FilterGroupFrom>
    void operator()(int L, int lineCount, int n, int E, ProgressUpdateSink *sink, double from, double to,
                    const FilterGroupFrom &filterGroupFrom) const
    {
        LineBuffer buffers;
        buffers.reserve(L, n, E);
        const auto tellLine = [&](int k) {
            if (sink)
                sink->update(from + (double(k) / double(lineCount)) * (to - from));
        };
        for (int first = 0; first < lineCount; first += L)
            filterGroupFrom(first, buffers.x.get(), tellLine);
    }
};

// The groups in chunks on whichever threads of the pool are free; progress
// is told per chunk.
struct GroupsShared
{
    template <typename FilterGroupFrom>
    void operator()(int L, int lineCount, int n, int E, ProgressUpdateSink *sink, double from, double to,
                    const FilterGroupFrom &filterGroupFrom) const
    {
        const int groups = chunkCount(lineCount, L);
        const int groupsPerChunk = std::max(1, kLinesPerChunk / L);
        ProgressRange range(sink, from, to);
        runChunks(
            chunkCount(groups, groupsPerChunk),
            [&](int chunk) {
                LineBuffer &buffers = threadLineBuffer();
                buffers.reserve(L, n, E);
                const auto tellNothing = [](int) {};
                const int lastGroup = std::min(groups, (chunk + 1) * groupsPerChunk);
                for (int g = chunk * groupsPerChunk; g < lastGroup; ++g)
                    filterGroupFrom(g * L, buffers.x.get(), tellNothing);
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
