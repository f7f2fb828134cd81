// The film grain's field: the lattice noise summed over four octaves, each
// at twice the frequency of the one before and shifted so that the cell
// corners of the octaves do not line up.
#pragma once

#include "engine/kernels/NoiseField.h"

#include <array>

class FBMFieldFast : public NoiseField<float>
{
public:
    static constexpr int MaxOctaves = 4;

    struct Offset
    {
        float x;
        float y;
    };

    // A field that does not repeat, built from the seed with the given
    // amplitude and cell size. Throws as NoiseField does.
    FBMFieldFast(int seed, float amplitude, float cellSize);
    ~FBMFieldFast() override;

    // The weighted sum of the octaves at a pixel, unclamped: it may pass
    // +-amplitude. Always the smoothstep fade and no wrap, whatever the
    // field's flags say; reads the tables directly, not through the
    // virtual samplers.
    float fractalValue(int x, int y) const;

    int octaveCount = 0;
    std::array<float, MaxOctaves> octaveWeights{};
    std::array<Offset, MaxOctaves> octaveOffsets{};
    float gain = 0.65f; // ratio of successive octave weights
};

inline float FBMFieldFast::fractalValue(int x, int y) const
{
    const float x0 = float(x) * frequencyX;
    const float y0 = float(y) * frequencyY;
    float sum = 0.0f;
    float scale = 1.0f;
    for (int k = 0; k < octaveCount; ++k) {
        const float X = x0 * scale + octaveOffsets[std::size_t(k)].x;
        const float Y = y0 * scale + octaveOffsets[std::size_t(k)].y;
        sum += octaveWeights[std::size_t(k)] * latticeNoise<false, false>(X, Y);
        scale *= 2.0f;
    }
    return sum;
}
