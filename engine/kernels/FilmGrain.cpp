// Film grain over a band of the working output image.
#include "engine/kernels/FilmGrain.h"

#include "engine/kernels/FBMFieldFast.h"
#include "engine/kernels/AbortTester.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#define AMPLIRO_GRAIN_AVX2 1
#endif

namespace {

constexpr int K = FBMFieldFast::MaxOctaves;
// Columns whose grain is computed together, one per vector lane.
constexpr int kGroup = 4;

// Grain cells: 1.5 pixels up to 100 ppi, 3 pixels from 300 ppi, linear
// between, so that printed grain keeps about the same size on paper.
float grainCellSize(float resolution)
{
    float t = (resolution - 100.0f) / 200.0f;
    if (!(t > 0.0f))
        t = 0.0f;
    else if (t > 1.0f)
        t = 1.0f;
    return 1.5f + 1.5f * t;
}

// Bytes from one corner of the table to the next: the vector paths keep
// corner indices as byte offsets, which saves scaling and widening each
// index before its load. A corner's size is a power of two, so a product
// by it is a shift and (i * size) ^ (q * size) is (i ^ q) * size.
constexpr std::uint32_t kCornerBytes = sizeof(LatticeCorner);
static_assert((kCornerBytes & (kCornerBytes - 1)) == 0, "corner offsets are XORed as shifted indices");

// One octave's cell terms along x of kGroup neighbouring columns, each
// field a vector's worth; the corner indices as byte offsets.
struct alignas(16) ColumnGroup
{
    std::uint32_t low[kGroup];
    std::uint32_t high[kGroup];
    float offsetLow[kGroup];
    float offsetHigh[kGroup];
    float fade[kGroup];
    float rest[kGroup];

    void set(int j, const LatticeAxis &a)
    {
        low[j] = std::uint32_t(a.low) * kCornerBytes;
        high[j] = std::uint32_t(a.high) * kCornerBytes;
        offsetLow[j] = a.offsetLow;
        offsetHigh[j] = a.offsetHigh;
        fade[j] = a.fade;
        rest[j] = a.rest;
    }
    LatticeAxis axis(int j) const
    {
        return {int(low[j] / kCornerBytes), int(high[j] / kCornerBytes), offsetLow[j], offsetHigh[j], fade[j], rest[j]};
    }
};

// The octave sum of one column against a row's terms: fractalValue's
// arithmetic, from the kept terms.
inline float columnGrain(const FBMFieldFast &field, const ColumnGroup *octaveGroups, int j, const LatticeAxis *rows)
{
    float sum = 0.0f;
    for (int k = 0; k < field.octaveCount; ++k) {
        const LatticeAxis cx = octaveGroups[k].axis(j);
        const LatticeAxis &ry = rows[k];
        sum += field.octaveWeights[std::size_t(k)] *
               FBMFieldFast::blendCorners(field.tableCorner(cx.low ^ ry.low), field.tableCorner(cx.high ^ ry.low),
                                          field.tableCorner(cx.low ^ ry.high), field.tableCorner(cx.high ^ ry.high),
                                          cx, ry);
    }
    return sum;
}

#if defined(__SSE2__)
// The corner q ^ offset bytes into the table, whole.
inline __m128 cornerAt(const LatticeCorner *table, std::uint32_t offset)
{
    return _mm_load_ps(reinterpret_cast<const float *>(reinterpret_cast<const char *>(table) + offset));
}

// The corners at four byte offsets xor q, as vectors of their halves and
// slopes.
inline void loadCorners(const LatticeCorner *table, const std::uint32_t *low, std::uint32_t q, __m128 &half,
                        __m128 &slopeX, __m128 &slopeY)
{
    const __m128 c0 = cornerAt(table, low[0] ^ q);
    const __m128 c1 = cornerAt(table, low[1] ^ q);
    const __m128 c2 = cornerAt(table, low[2] ^ q);
    const __m128 c3 = cornerAt(table, low[3] ^ q);
    const __m128 t0 = _mm_unpacklo_ps(c0, c1); // h0 h1 x0 x1
    const __m128 t1 = _mm_unpacklo_ps(c2, c3); // h2 h3 x2 x3
    const __m128 t2 = _mm_unpackhi_ps(c0, c1); // y0 y1 - -
    const __m128 t3 = _mm_unpackhi_ps(c2, c3); // y2 y3 - -
    half = _mm_movelh_ps(t0, t1);
    slopeX = _mm_movehl_ps(t1, t0);
    slopeY = _mm_movelh_ps(t2, t3);
}

// half + slopeX * dx + slopeY * dy, in that order.
inline __m128 cornerValue(__m128 half, __m128 slopeX, __m128 slopeY, __m128 dx, __m128 dy)
{
    return _mm_add_ps(_mm_add_ps(half, _mm_mul_ps(slopeX, dx)), _mm_mul_ps(slopeY, dy));
}

// columnGrain for the four columns of a group, lane by lane the same
// operations in the same order.
inline __m128 groupGrain(const FBMFieldFast &field, const ColumnGroup *octaveGroups, const LatticeAxis *rows)
{
    const LatticeCorner *table = field.cornerTable();
    __m128 sum = _mm_setzero_ps();
    for (int k = 0; k < field.octaveCount; ++k) {
        const ColumnGroup &g = octaveGroups[k];
        const LatticeAxis &ry = rows[k];
        const __m128 dxLow = _mm_load_ps(g.offsetLow);
        const __m128 dxHigh = _mm_load_ps(g.offsetHigh);
        const __m128 dyLow = _mm_set1_ps(ry.offsetLow);
        const __m128 dyHigh = _mm_set1_ps(ry.offsetHigh);
        const std::uint32_t qLow = std::uint32_t(ry.low) * kCornerBytes;
        const std::uint32_t qHigh = std::uint32_t(ry.high) * kCornerBytes;
        __m128 h, sx, sy;
        loadCorners(table, g.low, qLow, h, sx, sy);
        const __m128 n00 = cornerValue(h, sx, sy, dxLow, dyLow);
        loadCorners(table, g.high, qLow, h, sx, sy);
        const __m128 n10 = cornerValue(h, sx, sy, dxHigh, dyLow);
        loadCorners(table, g.low, qHigh, h, sx, sy);
        const __m128 n01 = cornerValue(h, sx, sy, dxLow, dyHigh);
        loadCorners(table, g.high, qHigh, h, sx, sy);
        const __m128 n11 = cornerValue(h, sx, sy, dxHigh, dyHigh);

        const __m128 fadeX = _mm_load_ps(g.fade);
        const __m128 restX = _mm_load_ps(g.rest);
        const __m128 fadeY = _mm_set1_ps(ry.fade);
        const __m128 restY = _mm_set1_ps(ry.rest);
        __m128 v = _mm_mul_ps(_mm_mul_ps(restX, restY), n00);
        v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(fadeX, restY), n10));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(restX, fadeY), n01));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_mul_ps(fadeX, fadeY), n11));
        sum = _mm_add_ps(sum, _mm_mul_ps(_mm_set1_ps(field.octaveWeights[std::size_t(k)]), v));
    }
    return sum;
}
#endif

#if defined(AMPLIRO_GRAIN_AVX2)
#define AMPLIRO_AVX2 __attribute__((target("avx2"), always_inline)) inline

AMPLIRO_AVX2 void loadPair(const float *x, const float *y, __m256 &v)
{
    v = _mm256_insertf128_ps(_mm256_castps128_ps256(_mm_load_ps(x)), _mm_load_ps(y), 1);
}

// cornerValue of eight corners at once: the corners of the columns of two
// groups, each read whole (half and slopes in one 16-byte load) and turned
// into lanes. Eight-lane gathers would read the same floats, but on some
// processors three of them cost far more than these eight loads and their
// shuffles.
AMPLIRO_AVX2 void cornerValues(const LatticeCorner *table, const std::uint32_t *first, const std::uint32_t *second,
                               std::uint32_t q, __m256 dx, __m256 dy, __m256 &value)
{
    __m128 h0, x0, y0, h1, x1, y1;
    loadCorners(table, first, q, h0, x0, y0);
    loadCorners(table, second, q, h1, x1, y1);
    const __m256 half = _mm256_insertf128_ps(_mm256_castps128_ps256(h0), h1, 1);
    const __m256 slopeX = _mm256_insertf128_ps(_mm256_castps128_ps256(x0), x1, 1);
    const __m256 slopeY = _mm256_insertf128_ps(_mm256_castps128_ps256(y0), y1, 1);
    value = _mm256_add_ps(_mm256_add_ps(half, _mm256_mul_ps(slopeX, dx)), _mm256_mul_ps(slopeY, dy));
}

// groupGrain for two neighbouring groups at once, eight columns in the
// lanes of one vector: lane by lane the same operations in the same order.
AMPLIRO_AVX2 void pairGrain(const FBMFieldFast &field, const ColumnGroup *first, const ColumnGroup *second,
                            const LatticeAxis *rows, float *out)
{
    const LatticeCorner *table = field.cornerTable();
    __m256 sum = _mm256_setzero_ps();
    for (int k = 0; k < field.octaveCount; ++k) {
        const ColumnGroup &a = first[k];
        const ColumnGroup &b = second[k];
        const LatticeAxis &ry = rows[k];
        __m256 dxLow, dxHigh, fadeX, restX;
        loadPair(a.offsetLow, b.offsetLow, dxLow);
        loadPair(a.offsetHigh, b.offsetHigh, dxHigh);
        loadPair(a.fade, b.fade, fadeX);
        loadPair(a.rest, b.rest, restX);
        const __m256 dyLow = _mm256_set1_ps(ry.offsetLow);
        const __m256 dyHigh = _mm256_set1_ps(ry.offsetHigh);
        const std::uint32_t qLow = std::uint32_t(ry.low) * kCornerBytes;
        const std::uint32_t qHigh = std::uint32_t(ry.high) * kCornerBytes;
        __m256 n00, n10, n01, n11;
        cornerValues(table, a.low, b.low, qLow, dxLow, dyLow, n00);
        cornerValues(table, a.high, b.high, qLow, dxHigh, dyLow, n10);
        cornerValues(table, a.low, b.low, qHigh, dxLow, dyHigh, n01);
        cornerValues(table, a.high, b.high, qHigh, dxHigh, dyHigh, n11);
        const __m256 fadeY = _mm256_set1_ps(ry.fade);
        const __m256 restY = _mm256_set1_ps(ry.rest);
        __m256 v = _mm256_mul_ps(_mm256_mul_ps(restX, restY), n00);
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(fadeX, restY), n10));
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(restX, fadeY), n01));
        v = _mm256_add_ps(v, _mm256_mul_ps(_mm256_mul_ps(fadeX, fadeY), n11));
        sum = _mm256_add_ps(sum, _mm256_mul_ps(_mm256_set1_ps(field.octaveWeights[std::size_t(k)]), v));
    }
    _mm256_storeu_ps(out, sum);
}

// The grain of one row into rowGrain, eight columns at a time.
__attribute__((target("avx2"))) void rowGrainAvx2(const FBMFieldFast &field, const ColumnGroup *columns,
                                                  std::size_t groupCount, const LatticeAxis *rows, float *rowGrain)
{
    std::size_t g = 0;
    for (; g + 1 < groupCount; g += 2)
        pairGrain(field, columns + g * K, columns + (g + 1) * K, rows, rowGrain + g * kGroup);
    if (g < groupCount)
        _mm_storeu_ps(rowGrain + g * kGroup, groupGrain(field, columns + g * K, rows));
}

// The grain added to four samples: the sum in single precision, the
// rounding half and the clamp in double, then truncation, as the scalar
// loop does.
AMPLIRO_AVX2 void addFour(__m128i samples, __m128 grain, __m256d top, __m128i &out)
{
    const __m128 v = _mm_add_ps(_mm_cvtepi32_ps(samples), grain);
    __m256d d = _mm256_add_pd(_mm256_cvtps_pd(v), _mm256_set1_pd(0.5));
    d = _mm256_min_pd(_mm256_max_pd(d, _mm256_setzero_pd()), top);
    out = _mm256_cvttpd_epi32(d);
}

// Three colour samples per pixel and nothing else: the row's samples in one
// run, four pixels at a time. Returns the pixels done.
template <typename T>
__attribute__((target("avx2"))) int addRowGrainAvx2(T *p, const float *grain, int width, float a, double limit)
{
    const __m128 low = _mm_set1_ps(-a);
    const __m128 high = _mm_set1_ps(a);
    const __m256d top = _mm256_set1_pd(limit);
    int i = 0;
    for (; i + 4 <= width; i += 4, p += 12) {
        // Clamped like the scalar loop: below -a to -a, above a to a.
        __m128 g = _mm_loadu_ps(grain + i);
        g = _mm_max_ps(_mm_min_ps(g, high), low);
        // g0 g0 g0 g1 | g1 g1 g2 g2 | g2 g3 g3 g3
        const __m128 g0 = _mm_shuffle_ps(g, g, _MM_SHUFFLE(1, 0, 0, 0));
        const __m128 g1 = _mm_shuffle_ps(g, g, _MM_SHUFFLE(2, 2, 1, 1));
        const __m128 g2 = _mm_shuffle_ps(g, g, _MM_SHUFFLE(3, 3, 3, 2));
        __m128i s0, s1, s2;
        if (sizeof(T) == 1) {
            int w[3];
            std::memcpy(w, p, 12);
            s0 = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(w[0]));
            s1 = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(w[1]));
            s2 = _mm_cvtepu8_epi32(_mm_cvtsi32_si128(w[2]));
        } else {
            long long w[3];
            std::memcpy(w, p, 24);
            s0 = _mm_cvtepu16_epi32(_mm_cvtsi64_si128(w[0]));
            s1 = _mm_cvtepu16_epi32(_mm_cvtsi64_si128(w[1]));
            s2 = _mm_cvtepu16_epi32(_mm_cvtsi64_si128(w[2]));
        }
        __m128i r0, r1, r2;
        addFour(s0, g0, top, r0);
        addFour(s1, g1, top, r1);
        addFour(s2, g2, top, r2);
        if (sizeof(T) == 1) {
            alignas(16) unsigned char out[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(out),
                            _mm_packus_epi16(_mm_packus_epi32(r0, r1), _mm_packus_epi32(r2, r2)));
            std::memcpy(p, out, 12);
        } else {
            alignas(16) std::uint16_t out[16];
            _mm_store_si128(reinterpret_cast<__m128i *>(out), _mm_packus_epi32(r0, r1));
            _mm_store_si128(reinterpret_cast<__m128i *>(out + 8), _mm_packus_epi32(r2, r2));
            std::memcpy(p, out, 12 * sizeof(T));
        }
    }
    return i;
}
#endif

} // namespace

template <typename T>
void addGrain(Image<T> &image, float resolution, float amount, double inverseZoom, int seed,
              ProgressUpdateSink *progress, const AbortTester &abortTester)
{
    const Rect b = image.bounds();
    if (b.isEmpty())
        return;

    // A reduced preview shows weaker grain, as the final render's grain
    // would look at that scale; enlarging the view does not strengthen it.
    const float fullScale = float(SampleTraits<T>::maxValue);
    const float zoom = float(1.0 / inverseZoom);
    const float a = std::min(zoom, 1.0f) * 0.001f * amount * 100.0f * fullScale;
    if (!(a > 0.0f) || !std::isfinite(a))
        return;

    const FBMFieldFast field(seed, a, grainCellSize(resolution));
    const int octaves = field.octaveCount;

    // Each octave's cell terms along x depend on the column alone and those
    // along y on the row alone: the columns' are worked out once for the
    // band, the row's once per row, leaving the corner blends per pixel.
    // Columns past the last one (filling its group) repeat it.
    const int width = b.width();
    const std::size_t groupCount = (std::size_t(width) + kGroup - 1) / kGroup;
    const BlockArray<ColumnGroup> columns = allocateArray<ColumnGroup>(groupCount * K);
    for (std::size_t g = 0; g < groupCount; ++g)
        for (int j = 0; j < kGroup; ++j) {
            const int x = b.left + std::min(int(g) * kGroup + j, width - 1);
            for (int k = 0; k < octaves; ++k)
                columns[g * K + std::size_t(k)].set(j, field.columnAxis(k, x));
        }
    const BlockArray<float> rowGrain = allocateArray<float>(groupCount * kGroup);

    const int colours = image.layout.colourChannels;
    const int firstColour = image.layout.colourOffset();
    const std::ptrdiff_t step = image.pixelStride;
    const double limit = double(SampleTraits<T>::maxValue);
    const double height = double(b.height());
#if defined(AMPLIRO_GRAIN_AVX2)
    const bool avx2 = processorHasAvx2();
    const bool packedRgb = colours == 3 && step == 3 && firstColour == 0;
#endif
    for (int y = b.top; y < b.bottom; ++y) {
        abortTester.testAbort();
        LatticeAxis rows[K];
        for (int k = 0; k < octaves; ++k)
            rows[k] = field.rowAxis(k, y);
#if defined(AMPLIRO_GRAIN_AVX2)
        if (avx2) {
            rowGrainAvx2(field, columns.get(), groupCount, rows, rowGrain.get());
        } else
#endif
        {
            for (std::size_t g = 0; g < groupCount; ++g) {
                const ColumnGroup *group = columns.get() + g * K;
#if defined(__SSE2__)
                _mm_storeu_ps(rowGrain.get() + g * kGroup, groupGrain(field, group, rows));
#else
                for (int j = 0; j < kGroup; ++j)
                    rowGrain[g * kGroup + std::size_t(j)] = columnGrain(field, group, j, rows);
#endif
            }
        }

        T *p = image.row(y) + firstColour;
        int i = 0;
#if defined(AMPLIRO_GRAIN_AVX2)
        if (avx2 && packedRgb) {
            i = addRowGrainAvx2(p, rowGrain.get(), width, a, limit);
            p += std::ptrdiff_t(i) * step;
        }
#endif
        for (; i < width; ++i, p += step) {
            float grain = rowGrain[std::size_t(i)];
            grain = grain < -a ? -a : (grain > a ? a : grain);
            for (int c = 0; c < colours; ++c) {
                // Rounds by adding a half and truncating; the clamp comes
                // first, so the conversion never sees a value out of range.
                // Nothing here is NaN: min and max clamp without branches.
                const double v = double(float(p[c]) + grain) + 0.5;
                p[c] = T(std::min(std::max(v, 0.0), limit));
            }
        }
        if (progress)
            progress->update(double(y - b.top + 1) / height);
    }
}

template void addGrain<unsigned char>(Image<unsigned char> &, float, float, double, int,
                                      ProgressUpdateSink *, const AbortTester &);
template void addGrain<unsigned short>(Image<unsigned short> &, float, float, double, int,
                                       ProgressUpdateSink *, const AbortTester &);
