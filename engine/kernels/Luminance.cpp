// Luminance planes of 8-bit and 16-bit images.
#include "engine/kernels/Luminance.h"

#include "image/SampleMath.h"

#include <stdexcept>

namespace {

// Colour samples a mode's formula reads.
int coloursRead(int colourMode)
{
    // The result for an unlisted mode is 0, so extractLuminance accepts such an image with any
    // number of colour samples; the formula reads none of them either.
    switch (colourMode) {
    case ColourModeRGB:
    case ColourModeHSB:
        return 3;
    case ColourModeCMYK:
        return 4;
    case ColourModeLab:
    case ColourModeGrey:
    case ColourModeSingleSample:
        return 1;
    default:
        return 0;
    }
}

// One row of packed RGB pixels into a packed plane: with the pixel size
// known at compile time the compiler vectorises the weighted sums (the
// same integer arithmetic), built for AVX2 and for the baseline processor.
template <typename T>
__attribute__((target_clones("avx2", "default"))) void packedRgbRow(const T *s, T *d, int n)
{
    for (int x = 0; x < n; ++x, s += 3)
        d[x] = T(LuminanceDetail::weighted(s[0], s[1], s[2]));
}

// Mode is a template argument so that the switch inside luminance can be settled at compile time
// instead of once per pixel.
template <typename T, int Mode>
void straightRows(const Image<T> &source, SingleChannelImage<T> &destination,
                  const AbortTester &abortTester)
{
    const Rect b = destination.bounds();
    const int colour = source.layout.colourOffset();
    const std::ptrdiff_t step = source.pixelStride;
    const std::ptrdiff_t dstStep = destination.pixelStride;
    // packedRgbRow advances by exactly 3 samples and writes without gaps, so a pixel with an extra
    // sample, or a spaced destination, has to take the general loop below.
    const bool packedRgb = Mode == ColourModeRGB && step == 3 && dstStep == 1;
    for (int y = b.top; y < b.bottom; ++y) {
        abortTester.testAbort();
        // The destination's coordinates also address the source, which may be larger; the offset
        // skips an alpha sample stored ahead of the colours.
        const T *s = source.pixel(b.left, y) + colour;
        T *d = destination.row(y);
        if (packedRgb) {
            packedRgbRow(s, d, b.width());
            continue;
        }
        for (int x = b.left; x < b.right; ++x, s += step, d += dstStep)
            *d = T(LuminanceDetail::luminance<T>(Mode, s));
    }
}

// Takes the luminance of the premultiplied samples first and divides by alpha afterwards, one
// division per pixel instead of one per colour. In 8 bits, a luminance of 50 with alpha 128 gives
// 50 / 0.502 + 0.5 = 100.1, stored as 100.
template <typename T>
void premultipliedRows(const Image<T> &source, SingleChannelImage<T> &destination,
                       const AbortTester &abortTester)
{
    constexpr int maxValue = SampleTraits<T>::maxValue;
    const Rect b = destination.bounds();
    const int mode = source.layout.colourMode;
    const int colour = source.layout.colourOffset();
    const int alpha = source.layout.alphaIndex();
    const std::ptrdiff_t step = source.pixelStride;
    const std::ptrdiff_t dstStep = destination.pixelStride;
    for (int y = b.top; y < b.bottom; ++y) {
        abortTester.testAbort();
        const T *s = source.pixel(b.left, y);
        T *d = destination.row(y);
        for (int x = b.left; x < b.right; ++x, s += step, d += dstStep) {
            const int lum = LuminanceDetail::luminance<T>(mode, s + colour);
            float a;
            // Full opacity is 255 in 8-bit samples but 32768 in 16-bit ones, not 65535, so the two
            // depths need different scales.
            if (sizeof(T) == 1)
                a = float(s[alpha]) / 255.0f;
            else
                a = float(s[alpha]) * (1.0f / 32768.0f);
            // The 0.5 makes the truncating conversion at the end round to nearest. A fully
            // transparent pixel has no straight colour to recover, so its luminance is kept
            // undivided.
            double v;
            if (a != 0.0f)
                v = double(float(lum) / a) + 0.5;
            else
                v = double(lum) + 0.5;
            // A luminance above its alpha leaves the range: 200 with alpha 100 gives about 510,
            // which is held at 255. This has to happen before the conversion, as an out-of-range
            // double has no defined integer result.
            if (v < 0.0)
                v = 0.0;
            else if (v > double(maxValue))
                v = double(maxValue);
            *d = T(v);
        }
    }
}

} // namespace

template <typename T>
void extractLuminance(const Image<T> &source, SingleChannelImage<T> &destination,
                      const AbortTester &abortTester)
{
    const Rect b = destination.bounds();
    // An empty destination skips both checks as well as the work, so it never raises
    // invalid_argument.
    if (!b.isEmpty()) {
        if (!b.isInside(source.bounds()))
            throw std::invalid_argument("extractLuminance: the source does not cover the destination");
        // The row loops read their samples unchecked, so this is what keeps a CMYK formula from
        // reading a fourth sample that the layout doesn't have.
        if (source.layout.colourChannels < coloursRead(source.layout.colourMode))
            throw std::invalid_argument("extractLuminance: too few colour samples for the colour mode");
        // Images without alpha and images with straight alpha both hold colours that can be used
        // as they are; only premultiplied ones need the division.
        if (source.layout.hasAlpha && source.layout.straightAlpha == 0) {
            premultipliedRows(source, destination, abortTester);
        } else {
            // The mode is fixed for the whole image: choose the formula once.
            switch (source.layout.colourMode) {
            case ColourModeRGB:
                straightRows<T, ColourModeRGB>(source, destination, abortTester);
                break;
            case ColourModeHSB:
                straightRows<T, ColourModeHSB>(source, destination, abortTester);
                break;
            case ColourModeCMYK:
                straightRows<T, ColourModeCMYK>(source, destination, abortTester);
                break;
            // These three modes share one instantiation because their luminance is simply the
            // first colour sample.
            case ColourModeLab:
            case ColourModeGrey:
            case ColourModeSingleSample:
                straightRows<T, ColourModeGrey>(source, destination, abortTester);
                break;
            default:
                straightRows<T, ColourModeAny>(source, destination, abortTester);
                break;
            }
        }
    }
    abortTester.testAbort();
}

// The template bodies are visible only in this file, so a further sample type needs its own line
// here and in the header.
template void extractLuminance(const Image<unsigned char> &, SingleChannelImage<unsigned char> &,
                               const AbortTester &);
template void extractLuminance(const Image<unsigned short> &, SingleChannelImage<unsigned short> &,
                               const AbortTester &);
