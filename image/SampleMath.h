// Small sample helpers shared by the resampler and the kernels.
#pragma once

#include <cmath>

// (int)floor(x + 0.5) in single precision. Written as a truncation with a
// correction, which gives the same result for every x whose rounded value
// fits an int, because floor does not inline on baseline x86-64 and this runs
// once per output sample.
inline int roundToInt(float x)
{
    const float t = x + 0.5f;
    const int i = int(t);
    return i - (float(i) > t ? 1 : 0);
}

inline int clampTo8Bit(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// 16-bit samples run from 0 to 32768 (0x8000), not 65535.
inline int clampTo16BitScale(int v)
{
    return v < 0 ? 0 : (v > 32768 ? 32768 : v);
}

// The index mirrored once about lo and hi, without repeating the edge.
inline int reflectIndex(int index, int lo, int hi)
{
    if (index < lo)
        return 2 * lo - index;
    if (index > hi)
        return 2 * hi - index;
    return index;
}

// Largest sample value of a sample type: 255 for 8 bits, 32768 for 16 bits.
template <typename T>
struct SampleTraits;

template <>
struct SampleTraits<unsigned char>
{
    static constexpr int maxValue = 255;
    static int clamp(int v) { return clampTo8Bit(v); }
};

template <>
struct SampleTraits<unsigned short>
{
    static constexpr int maxValue = 32768;
    static int clamp(int v) { return clampTo16BitScale(v); }
};
