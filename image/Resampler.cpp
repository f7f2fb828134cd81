// The six-filter resampler: one rectangle of a source image onto a rectangle
// of a destination image, for 8-bit and 16-bit samples.
//
// The destination image's own bounds say which pixels are written; the two
// rectangles only define the mapping, centre to centre, so a destination that
// covers one tile of destinationRect receives exactly what a call on the whole
// destination would write there. That is what makes tile-parallel scaling
// seamless.
//
// The separable passes filter horizontally into a small ring of rows and
// combine the ring vertically, all in single precision with one rounding at
// the output. Kernels are tabulated once per call (10000 entries); weights
// are computed once per column and once per row, and normalised to unit gain.
//
// Source indices outside the source image are mirrored once about its edge
// pixels (not about sourceRect: taps near a sub-rectangle's edge read the real
// pixels beyond it). Where one mirror is not enough (sources of a pixel or
// two, positions far outside), the mirrored index is clamped to the edge, so
// the resampler never reads outside its source.
#include "image/Image.h"

#include "image/Allocation.h"
#include "image/PixelLanes.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

namespace {

constexpr double Pi = 3.141592654;
constexpr int TableSize = 10000;

// Keeps float-to-int conversions defined for positions far outside.
inline float clampPosition(float v)
{
    const float limit = 1073741824.0f; // 2^30
    if (!(v > -limit))
        return -limit;
    return v < limit ? v : limit;
}

// One axis of the centre-to-centre mapping.
struct AxisMap
{
    float centreSource;
    float centreDestination;
    float ratio;

    AxisMap(int s0, int size, int d0, int dsize)
    {
        centreSource = float(size - 1) * 0.5f + float(s0);
        centreDestination = float(dsize - 1) * 0.5f + float(d0);
        ratio = float(size) / float(dsize);
    }
    float map(int x) const { return clampPosition((float(x) - centreDestination) * ratio + centreSource); }
};

// Mirror once about the edges 0 and n - 1, then clamp what is still outside.
inline int mirrorIndex(int i, int n)
{
    if (i < 0)
        i = -i;
    else if (i > n - 1)
        i = 2 * (n - 1) - i;
    return std::min(std::max(i, 0), n - 1);
}

inline float kernelAt(const std::vector<float> &table, float d, float scale)
{
    const int n = int(table.size());
    const float pos = std::fabs(d) * scale * float(n - 1);
    const int index = pos >= float(n - 1) ? n - 1 : int(pos);
    return table[std::size_t(index)];
}

// Weights and source taps of one axis for a K-tap pass. Positions are
// truncated toward zero, so that (-1, 0) gives 0: the taps are
// c - K/2 + 1 .. c + K/2. Columns measure a tap's distance from f = xs - c
// (f + 1, f, f - 1, ...), rows directly as ys - tap; the two forms differ in
// the last bit now and then, and each axis keeps its own.
template <int K>
struct AxisWeights
{
    BlockArray<float> weights; // K per destination index
    BlockArray<int> taps;      // K per destination index, absolute

    void build(const AxisMap &map, int destinationStart, int count, bool fromFraction,
               const std::vector<float> &table, float tableScale)
    {
        weights = allocateArray<float>(std::size_t(count) * K);
        taps = allocateArray<int>(std::size_t(count) * K);
        for (int i = 0; i < count; ++i) {
            const float xs = map.map(destinationStart + i);
            const int c = int(xs);
            const float f = xs - float(c);
            float *w = &weights[std::size_t(i) * K];
            int *t = &taps[std::size_t(i) * K];
            float sum = 0.0f;
            for (int k = 0; k < K; ++k) {
                const int offset = -K / 2 + 1 + k;
                const float d = fromFraction ? f - float(offset) : xs - float(c + offset);
                w[k] = kernelAt(table, d, tableScale);
                sum += w[k];
                t[k] = c + offset;
            }
            for (int k = 0; k < K; ++k)
                w[k] = sum != 0.0f ? w[k] / sum : 0.0f;
        }
    }
};

// Horizontal filtering of one source row into a ring row: for each destination
// column the K taps of each sample. Channels is the pixel size when known at
// compile time, else 0 and spp gives it.
template <typename T, int K, int Channels>
void filterRow(float *out, const T *s, const float *w, const int *idx, int dw, int spp)
{
#if defined(__SSE2__)
    if constexpr (Channels == 4) {
        // The four samples of a tap in the lanes of one vector, each lane
        // summing its sample's taps in the order of the loop below.
        for (int x = 0; x < dw; ++x, w += K, idx += K, out += 4) {
            __m128 acc = _mm_setzero_ps();
            for (int k = 0; k < K; ++k)
                acc = _mm_add_ps(acc, _mm_mul_ps(_mm_set1_ps(w[k]), pixelLanes<T, 4>(s + idx[k])));
            _mm_storeu_ps(out, acc);
        }
        return;
    }
#endif
    const int n = Channels ? Channels : spp;
    for (int x = 0; x < dw; ++x, w += K, idx += K) {
        for (int c = 0; c < n; ++c) {
            float acc = 0.0f;
            for (int k = 0; k < K; ++k)
                acc += w[k] * float(s[idx[k] + c]);
            *out++ = acc;
        }
    }
}

// Samples from through n - 1 of one destination row from the ring's rows r
// weighted by w, each sample summed in the same order as the loop in
// separablePass: built for AVX2 and for the baseline processor. (The
// compiler leaves the 8-bit AVX2 build unvectorised: 8-bit rows take it for
// what combineByteRowsAvx2 leaves, or where AVX2 is missing.)
template <typename T, int K>
__attribute__((target_clones("avx2", "default"))) void combineRows(T *d, const float *const *r, const float *w,
                                                                   std::size_t from, std::size_t n)
{
    for (std::size_t i = from; i < n; ++i) {
        float acc = 0.0f;
        for (int k = 0; k < K; ++k)
            acc += w[k] * r[k][i];
        d[i] = T(SampleTraits<T>::clamp(roundToInt(acc)));
    }
}

#if defined(__x86_64__) && defined(__GNUC__)
// combineRows for 8-bit samples, eight at a time: the sum in the loop's
// order, roundToInt (the truncation of the sum with a half, less one where
// that overshoots) and the limits to 0..255 by saturating packs. n is a
// multiple of 32.
template <int K>
__attribute__((target("avx2"))) void combineByteRowsAvx2(unsigned char *d, const float *const *r, const float *w,
                                                         std::size_t n)
{
    __m256 weights[K];
    for (int k = 0; k < K; ++k)
        weights[k] = _mm256_set1_ps(w[k]);
    const __m256 half = _mm256_set1_ps(0.5f);
    for (std::size_t i = 0; i < n; i += 32) {
        __m256i q[4];
        for (int j = 0; j < 4; ++j) {
            __m256 acc = _mm256_setzero_ps();
            for (int k = 0; k < K; ++k)
                acc = _mm256_add_ps(acc, _mm256_mul_ps(weights[k], _mm256_loadu_ps(r[k] + i + 8 * j)));
            const __m256 t = _mm256_add_ps(acc, half);
            const __m256i whole = _mm256_cvttps_epi32(t);
            // A true comparison is -1.
            q[j] = _mm256_add_epi32(
                whole, _mm256_castps_si256(_mm256_cmp_ps(_mm256_cvtepi32_ps(whole), t, _CMP_GT_OQ)));
        }
        // The packs work within 128-bit halves: put the bytes back in order.
        const __m256i words01 = _mm256_packs_epi32(q[0], q[1]);
        const __m256i words23 = _mm256_packs_epi32(q[2], q[3]);
        const __m256i bytes = _mm256_packus_epi16(words01, words23);
        const __m256i ordered = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(d + i), ordered);
    }
}
#endif

template <typename T, int K>
void separablePass(Image<T> &dst, const Image<T> &src, const Rect &sourceRect,
                   const Rect &destinationRect, const std::vector<float> &table, float tableScale)
{
    const Rect db = dst.bounds();
    const Rect sb = src.bounds();
    if (db.isEmpty() || sb.isEmpty() || table.empty())
        return;
    const int dw = db.width();
    const int dh = db.height();
    // Callers pass images of one layout; should the pixel sizes differ, only
    // the samples both pixels have are filtered, so that no row is read or
    // written past its end.
    const int spp = std::min(src.pixelStride, dst.pixelStride);
    const int srcStride = src.pixelStride;
    const int dstStride = dst.pixelStride;
    const int sw = sb.width();
    const int sh = sb.height();

    const AxisMap mapX(sourceRect.left, sourceRect.width(), destinationRect.left,
                       destinationRect.width());
    const AxisMap mapY(sourceRect.top, sourceRect.height(), destinationRect.top,
                       destinationRect.height());

    AxisWeights<K> cols;
    cols.build(mapX, db.left, dw, true, table, tableScale);
    AxisWeights<K> rows;
    rows.build(mapY, db.top, dh, false, table, tableScale);

    // Column taps as sample offsets into a source row.
    for (std::size_t i = 0; i < std::size_t(dw) * K; ++i)
        cols.taps[i] = mirrorIndex(cols.taps[i] - sb.left, sw) * srcStride;

    const std::size_t rowLength = std::size_t(dw) * std::size_t(spp);
    auto ring = allocateArray<float>(rowLength * K);
    int ringRow[K]; // source row index (before mirroring) held by each slot
    for (int k = 0; k < K; ++k)
        ringRow[k] = 0;
    bool ringFilled[K] = {};

    auto loadRow = [&](int slot, int sourceRowIndex) {
        const int ry = mirrorIndex(sourceRowIndex - sb.top, sh);
        const T *s = src.row(sb.top + ry);
        float *out = &ring[std::size_t(slot) * rowLength];
        // The common pixel sizes get their own loops, which the compiler
        // unrolls; the sums are formed in the same order either way.
        switch (spp) {
        case 1:
            filterRow<T, K, 1>(out, s, cols.weights.get(), cols.taps.get(), dw, 1);
            break;
        case 3:
            filterRow<T, K, 3>(out, s, cols.weights.get(), cols.taps.get(), dw, 3);
            break;
        case 4:
            filterRow<T, K, 4>(out, s, cols.weights.get(), cols.taps.get(), dw, 4);
            break;
        default:
            filterRow<T, K, 0>(out, s, cols.weights.get(), cols.taps.get(), dw, spp);
            break;
        }
        ringRow[slot] = sourceRowIndex;
        ringFilled[slot] = true;
    };

    const float *rowsW = rows.weights.get();
#if defined(__x86_64__) && defined(__GNUC__)
    const bool avx2 = processorHasAvx2();
#endif
    for (int y = 0; y < dh; ++y) {
        const int *window = &rows.taps[std::size_t(y) * K];
        const float *w = rowsW + std::size_t(y) * K;
        const float *r[K];
        for (int k = 0; k < K; ++k) {
            // Each source row lives in the slot of its index modulo K, so a
            // window moving down reloads only the rows that entered it.
            const int slot = positiveModulo(window[k], K);
            if (!ringFilled[slot] || ringRow[slot] != window[k])
                loadRow(slot, window[k]);
            r[k] = &ring[std::size_t(slot) * rowLength];
        }
        T *d = dst.row(db.top + y);
        if (dstStride == spp) {
            std::size_t i = 0;
#if defined(__x86_64__) && defined(__GNUC__)
            if constexpr (sizeof(T) == 1) {
                if (avx2) {
                    i = rowLength / 32 * 32;
                    combineByteRowsAvx2<K>(d, r, w, i);
                }
            }
#endif
            combineRows<T, K>(d, r, w, i, rowLength);
        } else {
            for (std::size_t i = 0; i < rowLength; ++i) {
                float acc = 0.0f;
                for (int k = 0; k < K; ++k)
                    acc += w[k] * r[k][i];
                d[(i / std::size_t(spp)) * std::size_t(dstStride) + i % std::size_t(spp)] =
                    T(SampleTraits<T>::clamp(roundToInt(acc)));
            }
        }
    }
}

template <typename T>
void nearestPass(Image<T> &dst, const Image<T> &src, const Rect &sourceRect,
                 const Rect &destinationRect, bool clampToSourceRect)
{
    const Rect db = dst.bounds();
    const Rect sb = src.bounds();
    if (db.isEmpty() || sb.isEmpty())
        return;
    Rect clampRect = sb;
    if (clampToSourceRect) {
        const Rect inside = sb.intersected(sourceRect);
        if (!inside.isEmpty())
            clampRect = inside;
    }
    const AxisMap mapX(sourceRect.left, sourceRect.width(), destinationRect.left,
                       destinationRect.width());
    const AxisMap mapY(sourceRect.top, sourceRect.height(), destinationRect.top,
                       destinationRect.height());

    // One source offset per destination column and one per row.
    auto colOffset = allocateArray<std::ptrdiff_t>(std::size_t(db.width()));
    for (int x = db.left; x < db.right; ++x) {
        int sx = int(std::floor(mapX.map(x) + 0.5f));
        sx = std::min(std::max(sx, clampRect.left), clampRect.right - 1);
        colOffset[std::size_t(x - db.left)] = std::ptrdiff_t(sx - sb.left) * src.pixelStride;
    }
    // One layout on both sides is the rule; never copy more than a pixel of
    // either holds.
    const std::size_t bytes =
        std::size_t(std::min(dst.pixels.bytesPerPixel, src.pixels.bytesPerPixel));
    const int dstStride = dst.pixelStride;
    for (int y = db.top; y < db.bottom; ++y) {
        int sy = int(std::floor(mapY.map(y) + 0.5f));
        sy = std::min(std::max(sy, clampRect.top), clampRect.bottom - 1);
        const T *s = src.row(sy);
        T *d = dst.row(y);
        for (int x = 0; x < db.width(); ++x, d += dstStride)
            std::memcpy(d, s + colOffset[std::size_t(x)], bytes);
    }
}

std::vector<float> makeTable(int filterType, float g)
{
    std::vector<float> table(TableSize, 0.0f);
    const float span = (filterType == 3 || filterType == 4) ? 4.0f : 2.0f;
    for (int i = 0; i < TableSize; ++i) {
        const float h = float(i) * span / 9999.0f;
        float v = 0.0f;
        switch (filterType) {
        case 1:
            v = (1.0f - std::min(h, g) / g) * (1.0f / g);
            break;
        case 2:
            if (h <= 1.0f)
                v = 1.5f * h * h * h - 2.5f * h * h + 1.0f;
            else if (h <= 2.0f)
                v = -0.5f * h * h * h + 2.5f * h * h - 4.0f * h + 2.0f;
            break;
        case 3:
        case 4: {
            const float x = std::min(h, g) / g;
            if (x == 0.0f) {
                v = 1.0f;
            } else {
                const double xd = double(x);
                v = float(2.0 * std::sin(Pi * xd) * std::sin(Pi * xd / 2.0) / (Pi * Pi * xd * xd));
            }
            v *= 1.0f / g;
            break;
        }
        default:
            break;
        }
        table[std::size_t(i)] = v;
    }
    return table;
}

} // namespace

float resampleWideningFactor(const Rect &sourceRect, const Rect &destinationRect)
{
    const float rx = float(std::max(sourceRect.width() - 1, 1)) /
                     float(std::max(destinationRect.width() - 1, 1));
    const float ry = float(std::max(sourceRect.height() - 1, 1)) /
                     float(std::max(destinationRect.height() - 1, 1));
    const float m = 0.9f * std::max(rx, ry);
    return m < 1.0f ? 1.0f : std::min(m, 2.0f);
}

template <typename T>
void Image<T>::resample(const Image &source, const Rect &sourceRect, const Rect &destinationRect,
                        int filterType)
{
    // A mapping from or onto nothing has no meaning; leave the destination,
    // even when both sides are equally empty.
    if (sourceRect.width() == 0 || sourceRect.height() == 0 || destinationRect.width() == 0 ||
        destinationRect.height() == 0)
        return;
    if (sourceRect.width() == destinationRect.width() &&
        sourceRect.height() == destinationRect.height()) {
        copyFrom(source, source.bounds());
        return;
    }
    const unsigned type = unsigned(filterType);
    if (type > 5)
        return;

    switch (type) {
    case 0:
        resampleNearest(source, sourceRect, destinationRect);
        return;
    case 5:
        resampleNearestTable(source, sourceRect, destinationRect);
        return;
    case 1:
    case 3: {
        const float g = resampleWideningFactor(sourceRect, destinationRect);
        const std::vector<float> table = makeTable(int(type), g);
        if (type == 1)
            resample4Tap(source, sourceRect, destinationRect, table);
        else
            resample8Tap(source, sourceRect, destinationRect, table);
        return;
    }
    case 2:
        resample4Tap(source, sourceRect, destinationRect, makeTable(2, 1.0f));
        return;
    case 4:
        resample8Tap(source, sourceRect, destinationRect, makeTable(4, 1.0f));
        return;
    }
}

template <typename T>
void Image<T>::resample4Tap(const Image &source, const Rect &sourceRect,
                            const Rect &destinationRect, const std::vector<float> &kernel)
{
    separablePass<T, 4>(*this, source, sourceRect, destinationRect, kernel, 0.5f);
}

template <typename T>
void Image<T>::resample8Tap(const Image &source, const Rect &sourceRect,
                            const Rect &destinationRect, const std::vector<float> &kernel)
{
    separablePass<T, 8>(*this, source, sourceRect, destinationRect, kernel, 0.25f);
}

template <typename T>
void Image<T>::resampleNearest(const Image &source, const Rect &sourceRect,
                               const Rect &destinationRect)
{
    nearestPass(*this, source, sourceRect, destinationRect, true);
}

template <typename T>
void Image<T>::resampleNearestTable(const Image &source, const Rect &sourceRect,
                                    const Rect &destinationRect)
{
    if (source.bounds() == bounds()) {
        copyFrom(source, source.bounds());
        return;
    }
    nearestPass(*this, source, sourceRect, destinationRect, false);
}

#define AMPLIRO_INSTANTIATE_RESAMPLER(T)                                                          \
    template void Image<T>::resample(const Image &, const Rect &, const Rect &, int);             \
    template void Image<T>::resample4Tap(const Image &, const Rect &, const Rect &,               \
                                         const std::vector<float> &);                             \
    template void Image<T>::resample8Tap(const Image &, const Rect &, const Rect &,               \
                                         const std::vector<float> &);                             \
    template void Image<T>::resampleNearest(const Image &, const Rect &, const Rect &);           \
    template void Image<T>::resampleNearestTable(const Image &, const Rect &, const Rect &);

AMPLIRO_INSTANTIATE_RESAMPLER(unsigned char)
AMPLIRO_INSTANTIATE_RESAMPLER(unsigned short)
