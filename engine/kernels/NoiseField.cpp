// Seeded lattice noise: table construction and the one-octave samplers.
#include "engine/kernels/NoiseField.h"

#include "image/Allocation.h"
#include "image/MinStdRandom.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <utility>

// The sum is formed unsigned, where wrapping is defined, and then mapped back to the signed range.
// A seed of 2147483647 gives 2147483678, which becomes -2147483618; a seed of -5 wraps round to
// 26.
int NoiseField<float>::generatorSeed(int seed)
{
    const std::uint32_t sum = std::uint32_t(seed) + 31u;
    return sum <= 0x7FFFFFFFu ? int(sum) : int(std::int64_t(sum) - (std::int64_t(1) << 32));
}

namespace {

// Cells per period: the period over the cell size, rounded, at least 1.
int cellsPerPeriod(int periodPixels, float cell)
{
    const float q = std::floor(float(periodPixels) / cell + 0.5f);
    // The negated test also catches a quotient that is not a number, which a plain q < 1 would let
    // through.
    if (!(q >= 1.0f))
        return 1;
    // A tiny cell can make the quotient huge or infinite; the cap of 2^30 keeps the conversion to
    // int defined.
    return q < 1073741824.0f ? int(q) : 1073741824;
}

} // namespace

NoiseField<float>::NoiseField(int seed, float a, float cellSize, bool wrapField, int pw, int ph)
{
    // These checks are negated for the same reason: a NaN fails the comparison and is refused.
    if (!(cellSize > 0.0f) || !std::isfinite(cellSize))
        throw std::invalid_argument("noise field: the cell size must be a positive number");
    if (!(a >= 0.0f) || !std::isfinite(a))
        throw std::invalid_argument("noise field: the amplitude must not be negative");
    if (wrapField && (pw < 1 || ph < 1))
        throw std::invalid_argument("noise field: a repeating field needs a period of at least one pixel");

    wrap = wrapField;
    periodWidth = wrapField ? pw : 0;
    periodHeight = wrapField ? ph : 0;
    tableSize = TableSize;
    initialised = false;

    // One generator shuffles both lattice tables with the same swaps.
    MinStdRandom lattice(generatorSeed(seed));
    for (int i = 0; i < LatticeSize; ++i) {
        permutation[std::size_t(i)] = i;
        // Each start position occurs 4096 / 256 = 16 times, so all are equally frequent. Swapping
        // both tables alike keeps every gradientIndex entry equal to its permutation entry modulo
        // tableSize.
        gradientIndex[std::size_t(i)] = i % tableSize;
    }
    for (int j = 0; j < LatticeSize; ++j) {
        const std::size_t t = std::size_t(lattice.nextBelow(LatticeSize));
        std::swap(permutation[std::size_t(j)], permutation[t]);
        std::swap(gradientIndex[std::size_t(j)], gradientIndex[t]);
    }

    initialised = true;
    // The highest start position, 255, reads values 255, 256 and 257, hence the two extra entries.
    valueCount = tableSize + 2;
    values = allocateArray<float>(std::size_t(valueCount));
    quinticFade = true;

    // A second generator from the same seed replays the first one's draws
    // for the value shuffle.
    MinStdRandom picks(generatorSeed(seed));
    amplitude = a;
    // Dividing by the last index puts both ends of the range in the table: with amplitude 10 the
    // values run evenly from -12 to 12 before they are shuffled.
    const double last = double(valueCount - 1);
    for (int j = 0; j < valueCount; ++j)
        values[std::size_t(j)] = (-a + float(double(2.0f * a) * (double(j) / last))) * 1.2f;
    for (int k = 0; k < valueCount; ++k)
        std::swap(values[std::size_t(k)], values[std::size_t(picks.nextBelow(valueCount))]);

    cellWidth = cellSize;
    cellHeight = cellSize;
    // With a period of 100 pixels and cells of 30, 3 cells fit and each is stretched to 33.33
    // pixels. The frequencies must be taken after this, so that pixel 100 lands on lattice
    // coordinate 3, which wraps to 0.
    if (wrap) {
        periodX = cellsPerPeriod(periodWidth, cellWidth);
        periodY = cellsPerPeriod(periodHeight, cellHeight);
        cellWidth = float(periodWidth) / float(periodX);
        cellHeight = float(periodHeight) / float(periodY);
    }
    frequencyX = 1.0f / cellWidth;
    frequencyY = 1.0f / cellHeight;
}

NoiseField<float>::~NoiseField() = default;

// Turns the two run-time flags into one of four compiled variants, so that the noise code itself
// doesn't test them.
float NoiseField<float>::sample(float X, float Y) const
{
    if (wrap)
        return quinticFade ? latticeNoise<true, true>(X, Y) : latticeNoise<false, true>(X, Y);
    return quinticFade ? latticeNoise<true, false>(X, Y) : latticeNoise<false, false>(X, Y);
}

float NoiseField<float>::value(float x, float y) const
{
    return sample(x * frequencyX, y * frequencyY);
}

// Forwards to the virtual float overload, so a subclass that overrides that one changes this
// result too.
float NoiseField<float>::value(int x, int y) const
{
    return value(float(x), float(y));
}

// The blend can overshoot because the table reaches 1.2 times the amplitude; the excess is cut off
// here, not rescaled.
float NoiseField<float>::clampedValue(float x, float y) const
{
    const float v = value(x, y);
    return v < -amplitude ? -amplitude : (v > amplitude ? amplitude : v);
}

float NoiseField<float>::clampedValue(int x, int y) const
{
    return clampedValue(float(x), float(y));
}
