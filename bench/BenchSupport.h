// Shared helpers of the benchmarks.
#pragma once

#include "image/Image.h"
#include "image/SampleMath.h"

#include <cstdint>

// A busy, repeatable pattern over every sample of the image.
template <typename T>
void fillPattern(Image<T> &img)
{
    const std::uint32_t range = std::uint32_t(SampleTraits<T>::maxValue) + 1;
    const Rect b = img.bounds();
    for (int y = b.top; y < b.bottom; ++y) {
        T *p = img.row(y);
        for (int x = 0; x < b.width() * img.pixelStride; ++x)
            p[x] = T((std::uint32_t(x) * 2654435761u + std::uint32_t(y) * 40503u) % range);
    }
}
