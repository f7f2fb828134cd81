// The film grain's field: the lattice noise summed over four octaves, each
// at twice the frequency of the one before and shifted so that the cell
// corners of the octaves do not line up.
#pragma once

#include "engine/kernels/NoiseField.h"

#include <array>
#include <cstddef>
#include <memory>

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

    // Octave k's cell axis at pixel column x (corner indices already
    // permuted) and at pixel row y: what fractalValue computes for that
    // column or row, kept by callers that sweep whole rows.
    LatticeAxis columnAxis(int k, int x) const;
    LatticeAxis rowAxis(int k, int y) const;
    // The corner at a permuted column index xor a row index, from a table
    // holding what corner() reads, so that a pixel costs one look-up per
    // corner.
    const LatticeCorner &tableCorner(int index) const { return corners[std::size_t(index)]; }
    const LatticeCorner *cornerTable() const { return corners.get(); }

    int octaveCount = 0;
    std::array<float, MaxOctaves> octaveWeights{};
    std::array<Offset, MaxOctaves> octaveOffsets{};
    float gain = 0.65f; // ratio of successive octave weights

private:
    // Octave k's frequency factor, 2^k.
    static float octaveScale(int k) { return float(1 << k); }

    BlockArray<LatticeCorner> corners; // corner(i) for every lattice index i
};

inline LatticeAxis FBMFieldFast::columnAxis(int k, int x) const
{
    const float X = float(x) * frequencyX * octaveScale(k) + octaveOffsets[std::size_t(k)].x;
    LatticeAxis a = latticeAxis<false, false>(X, 0);
    a.low = permutation[std::size_t(a.low)];
    a.high = permutation[std::size_t(a.high)];
    return a;
}

inline LatticeAxis FBMFieldFast::rowAxis(int k, int y) const
{
    const float Y = float(y) * frequencyY * octaveScale(k) + octaveOffsets[std::size_t(k)].y;
    return latticeAxis<false, false>(Y, 0);
}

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
