// Seeded lattice noise: every lattice corner owns a constant and a slope
// taken from a shuffled value table, and smooth weights blend the four
// corners of a cell. The tables depend on the seed alone, so two fields
// built from one seed agree everywhere; that is what lets the film grain of
// neighbouring bands and tiles join without seams.
#pragma once

#include "engine/kernels/NewField.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

template <typename T>
class NoiseField;

// Only the single-precision field exists.
template <>
class NoiseField<float> : public NewField
{
public:
    // The lattice tables are indexed by the low 12 bits of a lattice coordinate.
    static constexpr int LatticeSize = 4096;
    static constexpr int LatticeMask = LatticeSize - 1;
    // Distinct start positions into the value table.
    static constexpr int TableSize = 256;

    // Builds the tables from the seed, spreads the values over
    // +-1.2 * amplitude and makes square cells of cellSize pixels. With wrap,
    // the field repeats every periodWidth x periodHeight pixels: the cells
    // are stretched so that a whole number of them fills a period.
    // Throws BadAllocation when memory runs out, std::invalid_argument for a
    // cell size that is not a positive finite number, an amplitude that is
    // negative or not finite, or (with wrap) a period under one pixel.
    NoiseField(int seed, float amplitude, float cellSize, bool wrap = false, int periodWidth = 0,
               int periodHeight = 0);
    ~NoiseField() override;

    // One octave at a point given in pixels. The clamped forms stay within
    // +-amplitude; the plain ones may reach about 1.2 times as far.
    virtual float clampedValue(int x, int y) const;
    virtual float clampedValue(float x, float y) const;
    virtual float value(int x, int y) const;
    virtual float value(float x, float y) const;

    // What both generators are seeded with: seed + 31, wrapping past the
    // largest int (render seeds use the whole int range) instead of
    // overflowing; equal to the plain sum wherever that does not overflow.
    static int generatorSeed(int seed);

    bool wrap = false;
    int periodWidth = 0;  // pixels
    int periodHeight = 0; // pixels
    int tableSize = TableSize;
    bool initialised = false;
    std::array<int, LatticeSize> permutation;
    std::array<int, LatticeSize> gradientIndex; // start positions into values, 0 .. tableSize - 1
    float amplitude = 0.0f;
    float cellWidth = 1.0f; // pixels
    float cellHeight = 1.0f;
    float frequencyX = 1.0f; // 1 / cellWidth
    float frequencyY = 1.0f;
    int periodX = 1; // cells per period, with wrap
    int periodY = 1;
    int valueCount = 0; // tableSize + 2: a corner reads three consecutive values
    bool quinticFade = false;
    std::unique_ptr<float[]> values;

protected:
    // The noise at lattice coordinates (X, Y). Quintic picks the fade,
    // Wrap reduces the corner indices by the period.
    template <bool Quintic, bool Wrap>
    float latticeNoise(float X, float Y) const;

private:
    float sample(float X, float Y) const;
};

namespace NoiseFieldDetail {

// floor(v) as a lattice index, by truncation and correction (std::floor is
// a library call on baseline x86-64, and this runs eight times a pixel).
// Only the low bits of an index are used, so a coordinate beyond any image
// (or not a number) may read as 0 instead of overflowing the conversion.
inline std::int64_t latticeFloor(float v)
{
    const double d = double(v);
    if (!(std::fabs(d) < 4.0e18))
        return 0;
    const std::int64_t t = std::int64_t(d);
    return double(t) > d ? t - 1 : t;
}

inline std::int64_t wrapIndex(std::int64_t i, int period)
{
    const std::int64_t r = i % period;
    return r < 0 ? r + period : r;
}

inline int latticeBits(std::int64_t i)
{
    return int(std::uint64_t(i) & std::uint64_t(NoiseField<float>::LatticeMask));
}

} // namespace NoiseFieldDetail

template <bool Quintic, bool Wrap>
inline float NoiseField<float>::latticeNoise(float X, float Y) const
{
    using namespace NoiseFieldDetail;
    const std::int64_t i = latticeFloor(X);
    const std::int64_t j = latticeFloor(Y);
    const float fx = X - float(i);
    const float fy = Y - float(j);

    float gx;
    float gy;
    if (Quintic) {
        gx = fx * fx * fx * (6.0f * (fx * fx) - 15.0f * fx + 10.0f);
        gy = fy * fy * fy * (6.0f * (fy * fy) - 15.0f * fy + 10.0f);
    } else {
        gx = fx * fx * (3.0f - 2.0f * fx);
        gy = fy * fy * (3.0f - 2.0f * fy);
    }

    std::int64_t i0 = i;
    std::int64_t i1 = i + 1;
    std::int64_t j0 = j;
    std::int64_t j1 = j + 1;
    if (Wrap) {
        i0 = wrapIndex(i0, periodX);
        i1 = wrapIndex(i1, periodX);
        j0 = wrapIndex(j0, periodY);
        j1 = wrapIndex(j1, periodY);
    }
    const int p0 = permutation[std::size_t(latticeBits(i0))];
    const int p1 = permutation[std::size_t(latticeBits(i1))];
    const int q0 = latticeBits(j0);
    const int q1 = latticeBits(j1);
    const float *v = values.get();
    const float *c00 = v + gradientIndex[std::size_t(p0 ^ q0)];
    const float *c10 = v + gradientIndex[std::size_t(p1 ^ q0)];
    const float *c01 = v + gradientIndex[std::size_t(p0 ^ q1)];
    const float *c11 = v + gradientIndex[std::size_t(p1 ^ q1)];

    // Offsets from the unwrapped corners, so that a cell edge gives the
    // same value from either side.
    const float dx0 = fx;
    const float dx1 = X - float(i + 1);
    const float dy0 = fy;
    const float dy1 = Y - float(j + 1);
    const float n00 = 0.5f * c00[0] + c00[1] * dx0 + c00[2] * dy0;
    const float n10 = 0.5f * c10[0] + c10[1] * dx1 + c10[2] * dy0;
    const float n01 = 0.5f * c01[0] + c01[1] * dx0 + c01[2] * dy1;
    const float n11 = 0.5f * c11[0] + c11[1] * dx1 + c11[2] * dy1;

    const float ux = 1.0f - gx;
    const float uy = 1.0f - gy;
    return ux * uy * n00 + gx * uy * n10 + ux * gy * n01 + gx * gy * n11;
}
