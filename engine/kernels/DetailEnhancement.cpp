// Edge-narrowing warp of the working output image.
#include "engine/kernels/DetailEnhancement.h"

#include "engine/kernels/GaussianBlur.h"
#include "engine/kernels/Luminance.h"
#include "image/PixelLanes.h"
#include "engine/kernels/RowStripes.h"
#include "engine/kernels/AbortTester.h"
#include "image/Allocation.h"
#include "image/ProgressUpdateSink.h"
#include "image/SampleMath.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>


namespace {

// Far beyond any real blur of the edge map; keeps the grown rectangle and
// the step inside int.
constexpr double kMaxMargin = 65536.0;

// Rows per stripe of the steps that idle cores may share (see runRowStripes).
constexpr int kStripeRows = 32;

// floor of a position, which the clamps keep far inside the int range:
// floor is a library call on baseline x86-64, and this runs twice a pixel.
inline int floorOf(float v)
{
    const int i = int(v);
    return i - (float(i) > v ? 1 : 0);
}

inline int clampIndex(std::int64_t v, int lo, int hi)
{
    return int(v < lo ? lo : (v > hi ? hi : v));
}

// An edge map's value from the steps across and down: half of each, the
// whole part of their sum, at most top.
inline int edgeStrength(int across, int down, int top)
{
    const int v = int(0.5f * float(across) + 0.5f * float(down));
    return v < top ? v : top;
}

// Half the luminance steps d pixels to either side, across and down, over
// every pixel of the edge map; positions outside the plane read its border.
template <typename T>
void edgeMap(const SingleChannelImage<T> &luminance, int d, SingleChannelImage<T> &edges,
             ProgressUpdateSink *progress, const AbortTester &abortTester)
{
    const Rect lb = luminance.bounds();
    const Rect eb = edges.bounds();
    const std::size_t w = std::size_t(eb.width());
    // Column offsets into the plane, worked out once instead of per pixel.
    const BlockArray<std::ptrdiff_t> columns = allocateArray<std::ptrdiff_t>(3 * w);
    std::ptrdiff_t *left = columns.get();
    std::ptrdiff_t *right = left + w;
    std::ptrdiff_t *centre = right + w;
    const std::ptrdiff_t step = luminance.pixelStride;
    for (std::size_t i = 0; i < w; ++i) {
        const std::int64_t x = std::int64_t(eb.left) + std::int64_t(i);
        left[i] = std::ptrdiff_t(clampIndex(x - d, lb.left, lb.right - 1) - lb.left) * step;
        right[i] = std::ptrdiff_t(clampIndex(x + d, lb.left, lb.right - 1) - lb.left) * step;
        centre[i] = std::ptrdiff_t(clampIndex(x, lb.left, lb.right - 1) - lb.left) * step;
    }
    const int limit = SampleTraits<T>::maxValue;
    const std::ptrdiff_t edgeStep = edges.pixelStride;
    // Columns whose neighbours d pixels to either side lie inside the
    // plane read them at fixed distances, in a loop the compiler
    // vectorises (the same arithmetic per pixel).
    const bool packed = step == 1 && edgeStep == 1;
    const std::int64_t innerFrom = std::min<std::int64_t>(
        std::int64_t(w), std::max<std::int64_t>(0, std::int64_t(lb.left) + d - eb.left));
    const std::int64_t innerTo = std::max<std::int64_t>(
        innerFrom, std::min<std::int64_t>(std::int64_t(w), std::int64_t(lb.right) - d - eb.left));
    const std::size_t inner0 = packed ? std::size_t(innerFrom) : w;
    const std::size_t inner1 = packed ? std::size_t(innerTo) : w;
    ProgressRange range(progress, 0.0, 0.5);
    runRowStripes(
        eb, kStripeRows,
        [&](const Rect &stripe) {
            for (int y = stripe.top; y < stripe.bottom; ++y) {
                abortTester.testAbort();
                const T *here = luminance.row(clampIndex(y, lb.top, lb.bottom - 1));
                const T *above = luminance.row(clampIndex(std::int64_t(y) - d, lb.top, lb.bottom - 1));
                const T *below = luminance.row(clampIndex(std::int64_t(y) + d, lb.top, lb.bottom - 1));
                T *const e = edges.row(y);
                const auto atOffsets = [&](std::size_t from, std::size_t to) {
                    for (std::size_t i = from; i < to; ++i) {
                        const int across = std::abs(int(here[right[i]]) - int(here[left[i]]));
                        const int down = std::abs(int(below[centre[i]]) - int(above[centre[i]]));
                        e[std::ptrdiff_t(i) * edgeStep] = T(edgeStrength(across, down, limit));
                    }
                };
                atOffsets(0, inner0);
                if (inner1 > inner0) {
                    // Locals only: a store of a byte may alias any captured
                    // value, which the compiler would then read again for
                    // every pixel instead of vectorising the loop.
                    const std::ptrdiff_t c = std::ptrdiff_t(eb.left) - lb.left;
                    const std::ptrdiff_t n = std::ptrdiff_t(inner1 - inner0);
                    const std::ptrdiff_t reach = d;
                    const int top = limit;
                    const T *const left = here + c + std::ptrdiff_t(inner0) - reach;
                    const T *const right = here + c + std::ptrdiff_t(inner0) + reach;
                    const T *const a = above + c + std::ptrdiff_t(inner0);
                    const T *const u = below + c + std::ptrdiff_t(inner0);
                    T *const out = e + inner0;
                    for (std::ptrdiff_t i = 0; i < n; ++i) {
                        const int across = std::abs(int(right[i]) - int(left[i]));
                        const int down = std::abs(int(u[i]) - int(a[i]));
                        out[i] = T(edgeStrength(across, down, top));
                    }
                }
                atOffsets(inner1, w);
            }
        },
        progress ? &range : nullptr);
}

#if defined(__SSE2__)
// The lanes limited to 0..maxValue and truncated into the pixel: what
// clampToRange and the conversion do for each sample (every lane is finite,
// and limiting in single precision is exact here).
template <typename T, int Samples>
inline void storeSamples(__m128 v, float maxValue, T *p)
{
    storePixelLanes<T, Samples>(
        _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(maxValue))), p);
}

// floorOf of four lanes.
inline __m128i floorsOf(__m128 v)
{
    const __m128i i = _mm_cvttps_epi32(v);
    // A true comparison is -1.
    return _mm_add_epi32(i, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(i), v)));
}
#endif

// Every pixel of rows b of image resampled bilinearly from copy at its own
// position moved down the gradient of the blurred edge map, the positions
// held inside limits (the whole unwarped image: copy must hold every row
// they reach). Samples is the count per pixel when fixed at compile time
// (the common layouts), else 0.
template <typename T, int Samples>
void warpRows(const Image<T> &copy, const Rect &limits, const SingleChannelImage<T> &edges, float gain,
              Image<T> &image, const Rect &b)
{
    const Rect cb = limits;
    // 1.1 rather than 1 keeps the right and lower neighbours inside the copy.
    const float lowX = float(cb.left);
    const float highX = float(cb.right) - 1.1f;
    const float lowY = float(cb.top);
    const float highY = float(cb.bottom) - 1.1f;
    const int samples = Samples > 0 ? Samples : image.layout.totalChannels;
    const std::ptrdiff_t step = image.pixelStride;
    const std::ptrdiff_t copyStep = copy.pixelStride;
    const std::ptrdiff_t copyDown = copy.rowStride;
    const std::ptrdiff_t edgeStep = edges.pixelStride;
    const double maxValue = SampleTraits<T>::maxValue;
    // Where the edge map is level across and down, the position does not
    // move: inside the clamps and at exactly representable coordinates the
    // interpolation weights are 0 and every step below returns the copy's
    // own sample, which is then taken directly. (An infinite gain would make
    // 0 * gain NaN: no shortcut then.)
    constexpr int exactLimit = 1 << 24;
    const bool shortcut = std::isfinite(gain);
    // One load takes two neighbouring pixels of the copy when the pixels
    // are packed and a third pixel follows them inside the limits.
    const bool pairLoads = copyStep == 3;
    const int pairLimit = cb.right - 2;
    const auto still = [](float v, float low, float high, int i) {
        return i > -exactLimit && i < exactLimit && v >= low && v < high;
    };
#if defined(__SSE2__)
    // The copy's four pixels around (x0 + fx, y0 + fy) blended into p.
    [[maybe_unused]] const auto blendInto = [&](T *p, int x0, int y0, float fx, float fy) {
        // Two linear steps rather than four products summed (see below).
        const T *s = copy.pixel(x0, y0);
        __m128 s00, s10, s01, s11;
        if (Samples == 3 && pairLoads && x0 < pairLimit) {
            pixelPairLanes(s, s00, s10);
            pixelPairLanes(s + copyDown, s01, s11);
        } else {
            s00 = pixelLanes<T, Samples == 4 ? 4 : 3>(s);
            s10 = pixelLanes<T, Samples == 4 ? 4 : 3>(s + copyStep);
            s01 = pixelLanes<T, Samples == 4 ? 4 : 3>(s + copyDown);
            s11 = pixelLanes<T, Samples == 4 ? 4 : 3>(s + copyDown + copyStep);
        }
        const __m128 wx = _mm_set1_ps(fx);
        const __m128 top = _mm_add_ps(s00, _mm_mul_ps(wx, _mm_sub_ps(s10, s00)));
        const __m128 bottom = _mm_add_ps(s01, _mm_mul_ps(wx, _mm_sub_ps(s11, s01)));
        const __m128 v = _mm_add_ps(top, _mm_mul_ps(_mm_set1_ps(fy), _mm_sub_ps(bottom, top)));
        storeSamples<T, Samples == 4 ? 4 : 3>(v, float(maxValue), p);
    };
#endif
    for (int y = b.top; y < b.bottom; ++y) {
        const T *e = edges.pixel(b.left, y);
        const T *eUp = edges.pixel(b.left, y - 1);
        const T *eDown = edges.pixel(b.left, y + 1);
        T *p = image.row(y);
        const bool rowStill = shortcut && still(float(y), lowY, highY, y);
        int x = b.left;
#if defined(__SSE2__)
        if constexpr (Samples == 3 || Samples == 4) {
            if (edgeStep == 1) {
                // The positions of four pixels at once, each lane as the
                // loop below computes it; then the pixels one by one.
                const __m128 gains = _mm_set1_ps(gain);
                const __m128 lowXs = _mm_set1_ps(lowX);
                const __m128 highXs = _mm_set1_ps(highX);
                const __m128 lowYs = _mm_set1_ps(lowY);
                const __m128 highYs = _mm_set1_ps(highY);
                const __m128 ys0 = _mm_set1_ps(float(y));
                for (; x + 4 <= b.right; x += 4, p += 4 * step, e += 4, eUp += 4, eDown += 4) {
                    const __m128i across = _mm_sub_epi32(planeLanes(e + 1), planeLanes(e - 1));
                    const __m128i down = _mm_sub_epi32(planeLanes(eDown), planeLanes(eUp));
                    const __m128 xs0 = _mm_cvtepi32_ps(_mm_add_epi32(_mm_set1_epi32(x), _mm_set_epi32(3, 2, 1, 0)));
                    // The selects of the loop below: a NaN takes the low limit.
                    const __m128 xs = _mm_min_ps(
                        _mm_max_ps(_mm_sub_ps(xs0, _mm_mul_ps(_mm_cvtepi32_ps(across), gains)), lowXs), highXs);
                    const __m128 ys = _mm_min_ps(
                        _mm_max_ps(_mm_sub_ps(ys0, _mm_mul_ps(_mm_cvtepi32_ps(down), gains)), lowYs), highYs);
                    const __m128i x0 = floorsOf(xs);
                    const __m128i y0 = floorsOf(ys);
                    alignas(16) int x0s[4];
                    alignas(16) int y0s[4];
                    alignas(16) float fxs[4];
                    alignas(16) float fys[4];
                    _mm_store_si128(reinterpret_cast<__m128i *>(x0s), x0);
                    _mm_store_si128(reinterpret_cast<__m128i *>(y0s), y0);
                    _mm_store_ps(fxs, _mm_sub_ps(xs, _mm_cvtepi32_ps(x0)));
                    _mm_store_ps(fys, _mm_sub_ps(ys, _mm_cvtepi32_ps(y0)));
                    for (int j = 0; j < 4; ++j) {
                        T *q = p + j * step;
                        if (rowStill && e[j + 1] == e[j - 1] && eDown[j] == eUp[j] &&
                            still(float(x + j), lowX, highX, x + j)) {
                            const T *s = copy.pixel(x + j, y);
                            for (int c = 0; c < Samples; ++c)
                                q[c] = s[c];
                            continue;
                        }
                        blendInto(q, x0s[j], y0s[j], fxs[j], fys[j]);
                    }
                }
            }
        }
#endif
        for (; x < b.right; ++x, p += step, e += edgeStep, eUp += edgeStep, eDown += edgeStep) {
            if (rowStill && e[edgeStep] == e[-edgeStep] && *eDown == *eUp && still(float(x), lowX, highX, x)) {
                const T *s = copy.pixel(x, y);
                for (int c = 0; c < samples; ++c)
                    p[c] = s[c];
                continue;
            }
            float xs = float(x) - float(int(e[edgeStep]) - int(e[-edgeStep])) * gain;
            float ys = float(y) - float(int(*eDown) - int(*eUp)) * gain;
            xs = xs > lowX ? (xs < highX ? xs : highX) : lowX;
            ys = ys > lowY ? (ys < highY ? ys : highY) : lowY;
            // Floor rather than truncation, so copies placed left of or above
            // the origin interpolate instead of extrapolating.
            const int x0 = floorOf(xs);
            const int y0 = floorOf(ys);
            const float fx = xs - float(x0);
            const float fy = ys - float(y0);
            // Two linear steps rather than four products summed: a flat
            // neighbourhood (an opaque alpha above all) then keeps its value
            // exactly, where the weight sum came out a hair below one and
            // the truncation below turned 255 into 254.
#if defined(__SSE2__)
            if constexpr (Samples == 3 || Samples == 4) {
                // All samples of the pixel in the lanes of one vector: each
                // lane does the arithmetic of the loop below. The fourth
                // lane of three-sample pixels computes unused values.
                blendInto(p, x0, y0, fx, fy);
                continue;
            }
#endif
            const T *s = copy.pixel(x0, y0);
            for (int c = 0; c < samples; ++c) {
                const float s00 = float(s[c]);
                const float s10 = float(s[copyStep + c]);
                const float s01 = float(s[copyDown + c]);
                const float s11 = float(s[copyDown + copyStep + c]);
                const float top = s00 + fx * (s10 - s00);
                const float bottom = s01 + fx * (s11 - s01);
                const float v = top + fy * (bottom - top);
                const double u = double(v);
                p[c] = T(clampToRange(u, maxValue));
            }
        }
    }
}

template <typename T>
using WarpRows = void (*)(const Image<T> &, const Rect &, const SingleChannelImage<T> &, float, Image<T> &,
                          const Rect &);

// The warp compiled for the pixels' sample count.
template <typename T>
WarpRows<T> warpRowsFor(int samples)
{
    switch (samples) {
    case 1:
        return &warpRows<T, 1>;
    case 3:
        return &warpRows<T, 3>;
    case 4:
        return &warpRows<T, 4>;
    default:
        return &warpRows<T, 0>;
    }
}

// Rows rows of image warped from copy (see warpRows), in stripes that idle
// cores may share.
template <typename T>
void warpStripes(const Image<T> &copy, const Rect &limits, const SingleChannelImage<T> &edges, float gain,
                 Image<T> &image, const Rect &rows, int stripeRows, ProgressUpdateSink *progress)
{
    const WarpRows<T> warpOf = warpRowsFor<T>(image.layout.totalChannels);
    runRowStripes(
        rows, stripeRows, [&](const Rect &stripe) { warpOf(copy, limits, edges, gain, image, stripe); }, progress);
}

// What the warp needs, checked and derived from the arguments.
struct WarpSetting
{
    float sigma = 0.0f;
    int margin = 1;
    int d = 1;
    float gain = 0.0f;
};

template <typename T>
WarpSetting warpSetting(const Image<T> &copy, const Image<T> &image, float strength, double sx, double sy)
{
    if (!(strength >= 0.0f) || !std::isfinite(strength))
        throw std::invalid_argument("enhanceDetail: the strength must be a finite number of at least 0");
    if (!(sx > 0.0) || !(sy > 0.0) || !std::isfinite(sx) || !std::isfinite(sy))
        throw std::invalid_argument("enhanceDetail: the enlargement factors must be positive and finite");
    if (copy.layout.totalChannels != image.layout.totalChannels)
        throw std::invalid_argument("enhanceDetail: the copy and the image differ in samples per pixel");
    if (copy.width() < 2 || copy.height() < 2)
        throw std::invalid_argument("enhanceDetail: the copy is under 2 x 2 pixels");

    WarpSetting setting;
    const float m = float(std::max(sx, sy));
    setting.sigma = std::sqrt(m) * 0.9f * std::sqrt(strength);
    const double reach = std::ceil(4.0 * double(setting.sigma));
    if (!(reach <= kMaxMargin))
        throw std::invalid_argument("enhanceDetail: the strength and factors ask for an impossible blur");
    setting.margin = std::max(1, int(reach));
    // Any step beyond the image reads its border alike; the cap only keeps
    // the conversion defined for absurd factors.
    setting.d = m < 1073741824.0f ? roundToInt(m) : 1073741824;
    setting.gain = strength * m * 4.0f / float(SampleTraits<T>::maxValue);
    return setting;
}

// The blurred edge map over b and its margin, from the luminance of
// reference.
template <typename T>
std::unique_ptr<SingleChannelImage<T>> blurredEdges(const Image<T> &reference, const Rect &b,
                                                    const WarpSetting &setting, ProgressUpdateSink *progress,
                                                    const AbortTester &abortTester)
{
    std::unique_ptr<SingleChannelImage<T>> edges(new SingleChannelImage<T>(b.expanded(setting.margin)));
    {
        SingleChannelImage<T> luminance(reference.bounds());
        runRowStripes(reference.bounds(), kStripeRows, [&](const Rect &stripe) {
            SingleChannelImage<T> part(luminance, stripe);
            extractLuminance(reference, part, abortTester);
        });
        edgeMap(luminance, setting.d, *edges, progress, abortTester);
    }
    // Small sigmas take the direct kernel, which answers an abort with a
    // result rather than an exception.
    if (gaussianBlurShared(*edges, double(setting.sigma), abortTester, true, nullptr, 0.0, 1.0) !=
        BFResult::Success)
        throw RenderAbortException();
    return edges;
}

} // namespace

template <typename T>
void enhanceDetail(const Image<T> &copy, Image<T> &image, float strength, double sx, double sy,
                   ProgressUpdateSink *progress, const AbortTester &abortTester)
{
    if (&copy == &image)
        throw std::invalid_argument("enhanceDetail: the reference must be a copy, not the image itself");
    const WarpSetting setting = warpSetting(copy, image, strength, sx, sy);
    const Rect b = image.bounds();
    if (b.isEmpty()) {
        if (progress)
            progress->update(1.0);
        return;
    }
    const std::unique_ptr<SingleChannelImage<T>> edges = blurredEdges(copy, b, setting, progress, abortTester);
    ProgressRange range(progress, 0.5, 1.0);
    warpStripes(copy, copy.bounds(), *edges, setting.gain, image, b, kStripeRows, progress ? &range : nullptr);
}

template <typename T>
void enhanceDetailInPlace(Image<T> &image, float strength, double sx, double sy, ProgressUpdateSink *progress,
                          const AbortTester &abortTester)
{
    const WarpSetting setting = warpSetting(image, image, strength, sx, sy);
    const Rect b = image.bounds();
    const std::unique_ptr<SingleChannelImage<T>> edges = blurredEdges(image, b, setting, progress, abortTester);
    ProgressRange range(progress, 0.5, 1.0);
    ProgressUpdateSink *const warpProgress = progress ? &range : nullptr;

    // A row's samples come from at most `reach` rows above or below it (the
    // largest edge-map step times the gain, the floor and the lower
    // neighbour).
    const double reach = std::ceil(double(SampleTraits<T>::maxValue) * double(std::fabs(setting.gain))) + 2.0;
    if (!(reach < double(b.height()))) {
        Image<T> copy(image.layout, b);
        copy.copyFrom(image, b);
        warpStripes(copy, b, *edges, setting.gain, image, b, kStripeRows, warpProgress);
        return;
    }

    // Each stripe is warped into a buffer of its own, read from the image
    // itself, and goes back into the image once every stripe within reach of
    // its rows is warped: no stripe then reads a warped row, and only the
    // stripes in flight and those waiting for a neighbour are held, not a
    // copy of the whole image. Whichever thread completes a neighbourhood
    // writes its stripe back, so stripes flow as freely as in the plain warp.
    const int count = chunkCount(b.height(), kStripeRows);
    const int neighbours = int(std::ceil(reach / double(kStripeRows)));
    const auto stripeAt = [&](int i) {
        return Rect(b.left, b.top + i * kStripeRows, b.right, std::min(b.bottom, b.top + (i + 1) * kStripeRows));
    };
    std::vector<std::unique_ptr<Image<T>>> held(static_cast<std::size_t>(count));
    const std::unique_ptr<std::atomic<bool>[]> warped(new std::atomic<bool>[std::size_t(count)]);
    const std::unique_ptr<std::atomic<bool>[]> written(new std::atomic<bool>[std::size_t(count)]);
    for (int i = 0; i < count; ++i) {
        warped[i].store(false);
        written[i].store(false);
    }
    const auto writeBackIfFree = [&](int k) {
        if (k < 0 || k >= count)
            return;
        for (int m = std::max(0, k - neighbours); m <= std::min(count - 1, k + neighbours); ++m)
            if (!warped[m].load())
                return;
        if (written[k].exchange(true))
            return;
        image.copyFrom(*held[std::size_t(k)], stripeAt(k));
        held[std::size_t(k)].reset();
    };
    const WarpRows<T> warpOf = warpRowsFor<T>(image.layout.totalChannels);
    runChunks(
        count,
        [&](int i) {
            const Rect stripe = stripeAt(i);
            std::unique_ptr<Image<T>> out(new Image<T>(image.layout, stripe));
            warpOf(image, b, *edges, setting.gain, *out, stripe);
            held[std::size_t(i)] = std::move(out);
            warped[i].store(true);
            for (int k = i - neighbours; k <= i + neighbours; ++k)
                writeBackIfFree(k);
        },
        warpProgress);
    // Every stripe is warped now; this only guards the hand-over.
    for (int k = 0; k < count; ++k)
        writeBackIfFree(k);
}

template void enhanceDetail<unsigned char>(const Image<unsigned char> &, Image<unsigned char> &, float, double,
                                           double, ProgressUpdateSink *, const AbortTester &);
template void enhanceDetail<unsigned short>(const Image<unsigned short> &, Image<unsigned short> &, float, double,
                                            double, ProgressUpdateSink *, const AbortTester &);
template void enhanceDetailInPlace<unsigned char>(Image<unsigned char> &, float, double, double,
                                                  ProgressUpdateSink *, const AbortTester &);
template void enhanceDetailInPlace<unsigned short>(Image<unsigned short> &, float, double, double,
                                                   ProgressUpdateSink *, const AbortTester &);
