// A pixel's samples in the lanes of one SSE vector, for kernels that do the
// same arithmetic on every sample of a pixel: each lane does exactly what
// the scalar loop does for its sample.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>

// Four neighbouring samples, widened to ints: a plane's (one sample per
// pixel), or a pixel's four.
template <typename T>
inline __m128i planeLanes(const T *s)
{
    const __m128i zero = _mm_setzero_si128();
    if (sizeof(T) == 1) {
        std::uint32_t w;
        std::memcpy(&w, s, 4);
        return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), zero), zero);
    }
    std::uint64_t w;
    std::memcpy(&w, s, 8);
    return _mm_unpacklo_epi16(_mm_cvtsi64_si128(std::int64_t(w)), zero);
}

// The first Samples (1 to 4) samples of a pixel as floats, the other lanes
// 0. Only the pixel's own samples are read, and they are gathered in a
// register: copied into a wider variable in memory, three of them would be
// three narrow stores read back by one wide load, which the processor
// cannot forward and waits for, four times a pixel in the warp.
template <typename T, int Samples>
inline __m128 pixelLanes(const T *s)
{
    static_assert(Samples >= 1 && Samples <= 4, "one to four samples");
    if (Samples == 4)
        return _mm_cvtepi32_ps(planeLanes(s));
    const __m128i zero = _mm_setzero_si128();
    if (sizeof(T) == 1) {
        std::uint32_t w = 0;
        for (int c = 0; c < Samples; ++c)
            w |= std::uint32_t(s[c]) << (8 * c);
        const __m128i b = _mm_unpacklo_epi8(_mm_cvtsi32_si128(int(w)), zero);
        return _mm_cvtepi32_ps(_mm_unpacklo_epi16(b, zero));
    }
    std::uint64_t w = 0;
    for (int c = 0; c < Samples; ++c)
        w |= std::uint64_t(s[c]) << (16 * c);
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_cvtsi64_si128(std::int64_t(w)), zero));
}

// The samples of two neighbouring pixels of three samples each (s and the
// one after it) as floats, the other lanes of each vector unused, from one
// load: the two samples after them must exist (a third pixel).
template <typename T>
inline void pixelPairLanes(const T *s, __m128 &first, __m128 &second)
{
    const __m128i zero = _mm_setzero_si128();
    __m128i v;
    if (sizeof(T) == 1) {
        std::uint64_t w;
        std::memcpy(&w, s, 8);
        v = _mm_unpacklo_epi8(_mm_cvtsi64_si128(std::int64_t(w)), zero);
    } else {
        v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s));
    }
    first = _mm_cvtepi32_ps(_mm_unpacklo_epi16(v, zero));
    second = _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_srli_si128(v, 6), zero));
}

// Truncated lanes (already limited to the sample range, which fits 16 bits)
// into the first Samples samples of a pixel, taken straight from the
// register: packed to the sample size and written in two stores for three
// samples (lanes past them may hold anything).
template <typename T, int Samples>
inline void storePixelLanes(__m128i lanes, T *p)
{
    if (Samples == 3 && sizeof(T) == 1) {
        const std::uint32_t w =
            std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(_mm_packs_epi32(lanes, lanes), lanes)));
        const std::uint16_t pair = std::uint16_t(w);
        std::memcpy(p, &pair, 2);
        p[2] = T(w >> 16);
        return;
    }
    if (Samples == 3) {
        // 0..65535 packed with a signed saturation from a shifted range.
        const __m128i shifted = _mm_sub_epi32(lanes, _mm_set1_epi32(32768));
        const __m128i words = _mm_xor_si128(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(short(0x8000)));
        const std::uint64_t w = std::uint64_t(_mm_cvtsi128_si64(words));
        const std::uint32_t pair = std::uint32_t(w);
        std::memcpy(p, &pair, 4);
        p[2] = T(w >> 32);
        return;
    }
    p[0] = T(_mm_extract_epi16(lanes, 0));
    if (Samples > 1)
        p[1] = T(_mm_extract_epi16(lanes, 2));
    if (Samples > 2)
        p[2] = T(_mm_extract_epi16(lanes, 4));
    if (Samples > 3)
        p[3] = T(_mm_extract_epi16(lanes, 6));
}
#endif
