// Seeded lattice noise: every lattice corner owns a constant and a slope
// taken from a shuffled value table, and smooth weights blend the four
// corners of a cell. The tables depend on the seed alone, so two fields
// built from one seed agree everywhere; that is what lets the film grain of
// neighbouring bands and tiles join without seams.
#pragma once

#include "engine/kernels/NewField.h"
#include "image/Allocation.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>

template <typename T>
class NoiseField;

// One axis of the lattice cell around a coordinate: the lattice indices of
// its two corners (low 12 bits; the column's are passed through the
// permutation before use), the offsets from them and the fade weights.
struct LatticeAxis
{
    int low;
    int high;
    float offsetLow;  // X - i
    float offsetHigh; // X - (i + 1)
    float fade;       // the fade of offsetLow
    float rest;       // 1 - fade
};

// A lattice corner's three values: half its constant and its two slopes.
// Sixteen bytes, so that a table of them loads one corner per vector.
struct alignas(16) LatticeCorner
{
    float half;
    float slopeX;
    float slopeY;
};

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
    BlockArray<float> values;

    // The pieces of latticeNoise, for callers that keep the terms of each
    // axis across a row or a column: one axis of the cell (Wrap reduces the
    // indices by period), the corner at a permuted column index xor a row
    // index, and the blend of the four corners.
    template <bool Quintic, bool Wrap>
    static LatticeAxis latticeAxis(float X, int period);
    LatticeCorner corner(int index) const;
    static float blendCorners(const LatticeCorner &c00, const LatticeCorner &c10, const LatticeCorner &c01,
                              const LatticeCorner &c11, const LatticeAxis &x, const LatticeAxis &y);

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
inline LatticeAxis NoiseField<float>::latticeAxis(float X, int period)
{
    using namespace NoiseFieldDetail;
    const std::int64_t i = latticeFloor(X);
    const float f = X - float(i);

    LatticeAxis a;
    if (Quintic)
        a.fade = f * f * f * (6.0f * (f * f) - 15.0f * f + 10.0f);
    else
        a.fade = f * f * (3.0f - 2.0f * f);
    a.rest = 1.0f - a.fade;

    std::int64_t i0 = i;
    std::int64_t i1 = i + 1;
    if (Wrap) {
        i0 = wrapIndex(i0, period);
        i1 = wrapIndex(i1, period);
    }
    a.low = latticeBits(i0);
    a.high = latticeBits(i1);
    // Offsets from the unwrapped corners, so that a cell edge gives the
    // same value from either side.
    a.offsetLow = f;
    a.offsetHigh = X - float(i + 1);
    return a;
}

inline LatticeCorner NoiseField<float>::corner(int index) const
{
    const float *c = values.get() + gradientIndex[std::size_t(index)];
    return {0.5f * c[0], c[1], c[2]};
}

inline float NoiseField<float>::blendCorners(const LatticeCorner &c00, const LatticeCorner &c10,
                                             const LatticeCorner &c01, const LatticeCorner &c11,
                                             const LatticeAxis &x, const LatticeAxis &y)
{
    const float n00 = c00.half + c00.slopeX * x.offsetLow + c00.slopeY * y.offsetLow;
    const float n10 = c10.half + c10.slopeX * x.offsetHigh + c10.slopeY * y.offsetLow;
    const float n01 = c01.half + c01.slopeX * x.offsetLow + c01.slopeY * y.offsetHigh;
    const float n11 = c11.half + c11.slopeX * x.offsetHigh + c11.slopeY * y.offsetHigh;
    return x.rest * y.rest * n00 + x.fade * y.rest * n10 + x.rest * y.fade * n01 + x.fade * y.fade * n11;
}

template <bool Quintic, bool Wrap>
inline float NoiseField<float>::latticeNoise(float X, float Y) const
{
    LatticeAxis x = latticeAxis<Quintic, Wrap>(X, periodX);
    const LatticeAxis y = latticeAxis<Quintic, Wrap>(Y, periodY);
    x.low = permutation[std::size_t(x.low)];
    x.high = permutation[std::size_t(x.high)];
    return blendCorners(corner(x.low ^ y.low), corner(x.high ^ y.low), corner(x.low ^ y.high),
                        corner(x.high ^ y.high), x, y);
}
