// The film grain's four-octave field: octave weights and offsets.
#include "engine/kernels/FBMFieldFast.h"

#include "image/Allocation.h"

FBMFieldFast::FBMFieldFast(int seed, float amplitude, float cellSize)
    : NoiseField<float>(seed, amplitude, cellSize, false, 0, 0)
{
    gain = 0.65f;
    const float g2 = gain * gain;
    const float g3 = g2 * gain;
    const float raw[MaxOctaves] = {1.0f, gain, g2, g3};
    const float total = 1.65f + g2 + g3;

    // Octaves too faint to see are dropped; with a gain of 0.65 none is.
    float normalised[MaxOctaves];
    octaveCount = MaxOctaves;
    for (int k = 0; k < MaxOctaves; ++k)
        normalised[k] = raw[k] / total;
    for (int k = 0; k < MaxOctaves; ++k)
        if (normalised[k] < 0.03f) {
            octaveCount = k;
            break;
        }

    // The kept weights are scaled to sum to 1.33; the grain kernel clips
    // the sum at +-amplitude.
    float used = 0.0f;
    for (int k = 0; k < octaveCount; ++k)
        used += normalised[k];
    for (int k = 0; k < MaxOctaves; ++k)
        octaveWeights[std::size_t(k)] = k < octaveCount ? normalised[k] / used * 1.33f : 0.0f;

    octaveOffsets = {{{0.0f, 0.0f}, {23.1f, 32.3f}, {57.5f, 69.2f}, {117.4f, 138.6f}}};

    corners = allocateArray<LatticeCorner>(std::size_t(LatticeSize));
    for (int i = 0; i < LatticeSize; ++i)
        corners[std::size_t(i)] = corner(i);
}

FBMFieldFast::~FBMFieldFast() = default;
