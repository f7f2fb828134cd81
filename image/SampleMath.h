// Small sample helpers shared by the resampler and the kernels.
#pragma once

#include <cmath>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// v limited to 0..hi, NaN giving 0: u = v > 0 ? v : 0, then u < hi ? u :
// hi. SSE2's max and min compute exactly these selects (the second operand
// when the comparison fails or is unordered), so that a clamp in a pixel
// loop costs no branches; the compiler will not use them on its own while
// NaNs and signed zeros are honoured.
inline double clampToRange(double v, double hi)
{
#if defined(__SSE2__)
    const __m128d u = _mm_max_sd(_mm_set_sd(v), _mm_setzero_pd());
    return _mm_cvtsd_f64(_mm_min_sd(u, _mm_set_sd(hi)));
#else
    const double u = v > 0.0 ? v : 0.0;
    return u < hi ? u : hi;
#endif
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

#if defined(__x86_64__) && defined(__GNUC__)
// Whether the processor runs AVX2, asked once, for the loops that choose an
// AVX2 build at run time.
inline bool processorHasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif
