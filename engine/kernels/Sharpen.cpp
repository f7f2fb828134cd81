// Luminance unsharp mask of the working output image.
#include "engine/kernels/Sharpen.h"

#include "engine/kernels/GaussianBlur.h"
#include "engine/kernels/Luminance.h"
#include "image/PixelLanes.h"
#include "engine/kernels/RowStripes.h"
#include "engine/kernels/AbortTester.h"
#include "image/ProgressUpdateSink.h"
#include "image/SampleMath.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace {

constexpr double kBlurShare = 0.2;

// Rows per stripe of the steps that idle cores may share (see runRowStripes).
constexpr int kStripeRows = 32;

// Limited to 0..maxValue before the conversion; NaN becomes 0.
template <typename T>
inline T toSample(double v)
{
    const double maxValue = SampleTraits<T>::maxValue;
    return T(clampToRange(v, maxValue));
}

// True when no colour sample lies above full scale (never the case for
// 8 bits): a ratio of 1 then gives every sample back as it is.
template <typename T>
inline bool inRange(const T *p, int colours)
{
    if (sizeof(T) == 1)
        return true;
    bool ok = true;
    for (int c = 0; c < colours; ++c)
        ok &= p[c] <= T(SampleTraits<T>::maxValue);
    return ok;
}

#if defined(__SSE2__)
// The three samples of the pixel scaled by ratio: the products in single
// precision, then what the half, the limits and the truncation in double
// give, each lane as the scalar loop: limited first (a NaN becomes 0, as
// there), the sum with the half, exact in double, truncates to the whole
// part plus one where the fraction is at least a half.
template <typename T>
inline void scalePixel3(T *p, float ratio)
{
    const __m128 v = _mm_mul_ps(pixelLanes<T, 3>(p), _mm_set1_ps(ratio));
    const __m128 limited =
        _mm_min_ps(_mm_max_ps(v, _mm_setzero_ps()), _mm_set1_ps(float(SampleTraits<T>::maxValue)));
    const __m128i whole = _mm_cvttps_epi32(limited);
    const __m128 fraction = _mm_sub_ps(limited, _mm_cvtepi32_ps(whole));
    const __m128 roundsUp = _mm_cmpge_ps(fraction, _mm_set1_ps(0.5f));
    storePixelLanes<T, 3>(_mm_sub_epi32(whole, _mm_castps_si128(roundsUp)), p);
}
#endif

} // namespace

template <typename T>
void meanLuminance(const Image<T> &source, SingleChannelImage<T> &destination, const AbortTester &abortTester)
{
    const Rect b = destination.bounds();
    if (b.isEmpty())
        return;
    if (!b.isInside(source.bounds()))
        throw std::invalid_argument("meanLuminance: the source does not cover the destination");

    const int colours = source.layout.colourChannels;
    const int firstColour = source.layout.colourOffset();
    const int alpha = source.layout.alphaIndex();
    const bool premultiplied = source.layout.hasAlpha && source.layout.straightAlpha == 0;
    const float n = float(colours);
    const std::ptrdiff_t step = source.pixelStride;
    const std::ptrdiff_t dstStep = destination.pixelStride;
    for (int y = b.top; y < b.bottom; ++y) {
        abortTester.testAbort();
        const T *s = source.pixel(b.left, y);
        T *d = destination.row(y);
        for (int x = b.left; x < b.right; ++x, s += step, d += dstStep) {
            float sum = 0.0f;
            for (int c = 0; c < colours; ++c)
                sum += float(s[firstColour + c]);
            float value;
            if (premultiplied) {
                const float a = sizeof(T) == 1 ? float(s[alpha]) / 255.0f : float(s[alpha]) / 32768.0f;
                value = a != 0.0f ? sum / (a * n) : sum / n;
            } else {
                value = sum / n;
            }
            // Premultiplied colour above its alpha would reach past full
            // scale; no colour at all gives NaN, which becomes 0.
            *d = toSample<T>(double(value));
        }
    }
}

template <typename T>
void sharpen(Image<T> &image, int mode, ProgressUpdateSink *progress, const AbortTester &abortTester,
             float amount, float radius)
{
    if (!std::isfinite(amount) || !std::isfinite(radius))
        throw std::invalid_argument("sharpen: the amount or the radius is not a number");
    const Rect b = image.bounds();
    if (b.isEmpty()) {
        if (progress)
            progress->update(1.0);
        return;
    }

    SingleChannelImage<T> luminance(b);
    SingleChannelImage<T> blurred(b);
    runRowStripes(b, kStripeRows, [&](const Rect &stripe) {
        SingleChannelImage<T> part(luminance, stripe);
        if (mode == 1)
            meanLuminance(image, part, abortTester);
        else
            extractLuminance(image, part, abortTester);
        blurred.copyFrom(part, stripe);
    });
    // Small radii take the direct kernel, which answers an abort with a
    // result rather than an exception.
    if (gaussianBlurShared(blurred, double(radius), abortTester, true, progress, 0.0, kBlurShare) !=
        BFResult::Success)
        throw RenderAbortException();

    // No abort test from here on: a started pass finishes, so a cancelled
    // call never leaves the image half sharpened.
    const int colours = image.layout.colourChannels;
    const int firstColour = image.layout.colourOffset();
    const std::ptrdiff_t step = image.pixelStride;
    const std::ptrdiff_t lumStep = luminance.pixelStride;
    const std::ptrdiff_t blurStep = blurred.pixelStride;
    ProgressRange range(progress, kBlurShare, 1.0);
    runRowStripes(
        b, kStripeRows,
        [&](const Rect &stripe) {
            // Locals, not the captured references: the stores into the image
            // would make the compiler read those again for every pixel.
            const std::ptrdiff_t pixelStep = step;
            const std::ptrdiff_t lStep = lumStep;
            const std::ptrdiff_t hStep = blurStep;
            const int sampleCount = colours;
            const float gain = amount;
            for (int y = stripe.top; y < stripe.bottom; ++y) {
                T *p = image.row(y) + firstColour;
                const T *l = luminance.row(y);
                const T *h = blurred.row(y);
                int x = b.left;
#if defined(__SSE2__)
                if (sampleCount == 3 && lStep == 1 && hStep == 1) {
                    // Four pixels' ratios at once, each lane as the loop
                    // below computes it (the quotient of a lane without
                    // luminance is not taken).
                    const __m128 gains = _mm_set1_ps(gain);
                    for (; x + 4 <= b.right; x += 4, p += 4 * pixelStep, l += 4, h += 4) {
                        const __m128 g = _mm_cvtepi32_ps(planeLanes(l));
                        const __m128 blur = _mm_cvtepi32_ps(planeLanes(h));
                        const __m128 target = _mm_add_ps(g, _mm_mul_ps(gains, _mm_sub_ps(g, blur)));
                        const __m128 positive = _mm_cmpgt_ps(g, _mm_setzero_ps());
                        const __m128 ratio = _mm_or_ps(_mm_and_ps(positive, _mm_div_ps(target, g)),
                                                       _mm_andnot_ps(positive, _mm_set1_ps(1.0f)));
                        alignas(16) float ratios[4];
                        _mm_store_ps(ratios, ratio);
                        for (int j = 0; j < 4; ++j) {
                            T *q = p + j * pixelStep;
                            if (l[j] != h[j] || !inRange(q, 3))
                                scalePixel3(q, ratios[j]);
                        }
                    }
                }
#endif
                for (; x < b.right; ++x, p += pixelStep, l += lStep, h += hStep) {
                    // Where the blur left the luminance as it was, the ratio is
                    // exactly 1 and every sample in range comes back unchanged.
                    if (*l == *h && inRange(p, sampleCount))
                        continue;
                    const float g = float(*l);
                    const float target = g + gain * (g - float(*h));
                    const float ratio = g > 0.0f ? target / g : 1.0f;
#if defined(__SSE2__)
                    if (sampleCount == 3) {
                        scalePixel3(p, ratio);
                        continue;
                    }
#endif
                    for (int c = 0; c < sampleCount; ++c)
                        p[c] = toSample<T>(double(float(p[c]) * ratio) + 0.5);
                }
            }
        },
        progress ? &range : nullptr);
}

template void meanLuminance<unsigned char>(const Image<unsigned char> &, SingleChannelImage<unsigned char> &,
                                           const AbortTester &);
template void meanLuminance<unsigned short>(const Image<unsigned short> &, SingleChannelImage<unsigned short> &,
                                            const AbortTester &);
template void sharpen<unsigned char>(Image<unsigned char> &, int, ProgressUpdateSink *, const AbortTester &, float,
                                     float);
template void sharpen<unsigned short>(Image<unsigned short> &, int, ProgressUpdateSink *, const AbortTester &,
                                      float, float);
