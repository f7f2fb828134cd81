// A pixel's samples in the lanes of one SSE vector, for kernels that do the
// same arithmetic on every sample of a pixel: each lane does exactly what
// the scalar loop does for its sample.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

// The first Samples (1 to 4) samples of a pixel as floats, the other lanes
// 0. Only the pixel's own samples are read.
template <typename T, int Samples>
inline __m128 pixelLanes(const T *s)
{
    static_assert(Samples >= 1 && Samples <= 4, "one to four samples");
    const __m128i zero = _mm_setzero_si128();
    if (sizeof(T) == 1) {
        std::uint32_t w = 0;
        std::memcpy(&w, s, Samples);
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), zero);
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
    }
    std::uint64_t w = 0;
    std::memcpy(&w, s, Samples * sizeof(T));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_cvtsi64_si128(std::int64_t(w)), zero));
}

// Truncated lanes (already limited to the sample range) into the first
// Samples samples of a pixel.
template <typename T, int Samples>
inline void storePixelLanes(__m128i lanes, T *p)
{
    alignas(16) std::int32_t v[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(v), lanes);
    for (int c = 0; c < Samples; ++c)
        p[c] = T(v[c]);
}
#endif
