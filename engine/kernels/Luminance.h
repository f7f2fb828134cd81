// The grey plane most kernels steer by: Rec. 601 luminance in fixed point,
// per pixel and over a whole plane, and the alpha sample of a pixel.
#pragma once

#include "engine/kernels/AbortTester.h"
#include "image/Image.h"
#include "image/PixelLayout.h"

#include <cstdint>

// Alpha sample of the pixel: after the colour samples when alpha is last,
// else the first sample. Only meaningful when the layout has alpha.
template <typename T>
inline T *alphaSample(const Pixel<T> &p)
{
    return p.samples + (p.layout.alphaLast ? p.layout.colourChannels : 0);
}

namespace LuminanceDetail {

// 9798, 19234 and 3736 are 0.299, 0.587 and 0.114 in units of 1/32768.
// Unsigned 32-bit sums cannot overflow even for samples above full scale.
inline int weighted(std::uint32_t c0, std::uint32_t c1, std::uint32_t c2)
{
    return int((9798u * c0 + 19234u * c1 + 3736u * c2 + 0x4000u) >> 15);
}

template <typename T>
inline int luminance(int colourMode, const T *s)
{
    constexpr std::uint32_t fullScale = sizeof(T) == 1 ? 255u : 32768u;
    switch (colourMode) {
    case ColourModeRGB:
        return weighted(s[0], s[1], s[2]);
    case ColourModeHSB:
        return s[2];
    case ColourModeCMYK: {
        const std::uint32_t k = s[3];
        return weighted(s[0] * k / fullScale, s[1] * k / fullScale, s[2] * k / fullScale);
    }
    case ColourModeLab:
    case ColourModeGrey:
    case ColourModeSingleSample:
        return s[0];
    default:
        return 0;
    }
}

} // namespace LuminanceDetail

// Grey value of one pixel in the sample scale of T, by the layout's colour
// mode: RGB weighted; HSB its brightness; CMYK its first three samples
// scaled by the fourth, then weighted; Lab its lightness; grey and single
// sample the sample; any other mode 0.
template <typename T>
inline int pixelLuminance(const Pixel<T> &p)
{
    return LuminanceDetail::luminance(p.layout.colourMode, p.samples + p.layout.colourOffset());
}

// Writes the luminance of every pixel of the destination's bounds, which the
// source must cover (std::invalid_argument otherwise). Premultiplied sources
// yield the grey value of their straight colour. Tests for abort at the start
// of every row and once more at the end, even for an empty destination.
template <typename T>
void extractLuminance(const Image<T> &source, SingleChannelImage<T> &destination,
                      const AbortTester &abortTester);

extern template void extractLuminance(const Image<unsigned char> &, SingleChannelImage<unsigned char> &,
                                      const AbortTester &);
extern template void extractLuminance(const Image<unsigned short> &, SingleChannelImage<unsigned short> &,
                                      const AbortTester &);
