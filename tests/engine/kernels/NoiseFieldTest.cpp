// The grain's noise field: tables fixed by the seed, octave weights, the
// samplers at lattice points, across cell edges and with wrap.
#include "engine/kernels/FBMFieldFast.h"
#include "image/Allocation.h"
#include "image/MinStdRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace {

// seed + 31 as the wrapped 32-bit sum.
int wrappedSum(int seed)
{
    // The sum is formed in 64 bits because overflowing a signed int is undefined. Only the upper
    // end needs folding, since adding 31 cannot pass INT_MIN. For INT_MAX - 30 the sum is
    // 2147483648, and taking off 2^32 gives INT_MIN.
    std::int64_t s = std::int64_t(seed) + 31;
    if (s > INT_MAX)
        s -= std::int64_t(1) << 32;
    return int(s);
}

} // namespace

TEST(NoiseField, GeneratorSeedWrapsInsteadOfOverflowing)
{
    // INT_MAX - 31 is the last seed that does not wrap, and INT_MAX - 30 the first that does.
    const struct {
        int seed;
        int expected;
    } cases[] = {
        {0, 31}, {-31, 0}, {1000, 1031}, {INT_MAX - 31, INT_MAX}, {INT_MAX - 30, INT_MIN},
        {INT_MAX, INT_MIN + 30}, {INT_MIN, INT_MIN + 31}, {-1, 30},
    };
    for (const auto &c : cases)
        EXPECT_EQ(NoiseField<float>::generatorSeed(c.seed), c.expected) << c.seed;
}

TEST(NoiseField, SameSeedSameFieldOtherSeedOtherField)
{
    const FBMFieldFast a(424242, 25.5f, 3.0f);
    const FBMFieldFast b(424242, 25.5f, 3.0f);
    // Differs from the others only by one in the seed; neighbouring seeds must not give related
    // tables.
    const FBMFieldFast c(424243, 25.5f, 3.0f);
    // Tables are compared before samples, so a failure shows whether the construction or the
    // sampler has diverged.
    EXPECT_EQ(a.permutation, b.permutation);
    EXPECT_EQ(a.gradientIndex, b.gradientIndex);
    EXPECT_TRUE(std::equal(a.values.get(), a.values.get() + a.valueCount, b.values.get()));
    for (int y = -20; y < 20; y += 3)
        for (int x = -20; x < 40; x += 7)
            EXPECT_EQ(a.fractalValue(x, y), b.fractalValue(x, y));

    int samePositions = 0;
    for (int i = 0; i < NoiseField<float>::LatticeSize; ++i)
        samePositions += a.permutation[std::size_t(i)] == c.permutation[std::size_t(i)];
    // Two unrelated permutations agree in one position on average, whatever their length, so 20
    // out of 4096 leaves ample room for chance.
    EXPECT_LT(samePositions, 20);
}

// Both lattice tables are shuffled by one sequence of swaps, and the value
// shuffle replays the same generator from its start; for every seed,
// including those whose offset passes the largest int.
TEST(NoiseField, TablesFollowTheGeneratorFromSeedPlus31)
{
    for (const int seed : {0, 1, -1, 123456789, INT_MAX, INT_MAX - 30, INT_MIN}) {
        SCOPED_TRACE(seed);
        const float a = 3276.8f;
        const NoiseField<float> field(seed, a, 1.5f);
        ASSERT_TRUE(field.initialised);
        ASSERT_EQ(field.tableSize, 256);
        ASSERT_EQ(field.valueCount, 258);

        std::vector<int> perm(4096);
        std::iota(perm.begin(), perm.end(), 0);
        // Seeded from the local wrappedSum rather than from generatorSeed, so the expected table
        // does not lean on the code under test.
        MinStdRandom r(wrappedSum(seed));
        // Each position swaps with a draw from the whole table, not just from the part still
        // ahead. Drawing in another order or with another bound would give a different
        // permutation.
        for (int j = 0; j < 4096; ++j)
            std::swap(perm[std::size_t(j)], perm[std::size_t(r.nextBelow(4096))]);
        EXPECT_TRUE(std::equal(perm.begin(), perm.end(), field.permutation.begin()));
        // Reducing by 256 makes each index from 0 to 255 appear 16 times among the 4096 entries.
        for (int i = 0; i < 4096; ++i)
            ASSERT_EQ(field.gradientIndex[std::size_t(i)], field.permutation[std::size_t(i)] % 256);

        // The values are the 258 evenly spaced steps of +-1.2a, moved by
        // the replayed draws.
        std::vector<float> spaced(258);
        // Step 0 gives -1.2a and step 257 gives +1.2a, which is 3932.16 for this amplitude. The
        // mix of float and double matters, because the result is compared for exact equality
        // below.
        for (int j = 0; j < 258; ++j)
            spaced[std::size_t(j)] = (-a + float(double(2.0f * a) * (double(j) / 257.0))) * 1.2f;
        // A new generator is needed; r has already served 4096 draws and would continue from
        // there.
        MinStdRandom again(wrappedSum(seed));
        for (int k = 0; k < 258; ++k)
            std::swap(spaced[std::size_t(k)], spaced[std::size_t(again.nextBelow(258))]);
        EXPECT_TRUE(std::equal(spaced.begin(), spaced.end(), field.values.get()));
        // Shuffling only moves the values, so both ends of the spacing must still be present.
        EXPECT_NEAR(*std::min_element(field.values.get(), field.values.get() + 258), -1.2f * a, 1e-3);
        EXPECT_NEAR(*std::max_element(field.values.get(), field.values.get() + 258), 1.2f * a, 1e-3);
    }
}

TEST(FBMFieldFast, OctaveWeightsAndOffsets)
{
    const FBMFieldFast field(7, 25.5f, 3.0f);
    ASSERT_EQ(field.octaveCount, 4);
    EXPECT_FLOAT_EQ(field.gain, 0.65f);
    // The first weight is 1.33 / (1 + 0.65 + 0.4225 + 0.2746) = 0.5667, and each further one is
    // 0.65 times the one before. The four add up to 1.33, not to 1.
    const float expected[4] = {0.5667f, 0.3683f, 0.2394f, 0.1556f};
    float sum = 0.0f;
    for (int k = 0; k < 4; ++k) {
        EXPECT_NEAR(field.octaveWeights[std::size_t(k)], expected[k], 1e-4f) << k;
        sum += field.octaveWeights[std::size_t(k)];
    }
    EXPECT_NEAR(sum, 1.33f, 1e-5f);
    for (int k = 1; k < 4; ++k)
        EXPECT_NEAR(field.octaveWeights[std::size_t(k)] / field.octaveWeights[std::size_t(k - 1)],
                    0.65f, 1e-5f);

    // The first octave is sampled in place; the others are shifted so that their lattice points do
    // not line up at the origin.
    const float offsets[4][2] = {{0.0f, 0.0f}, {23.1f, 32.3f}, {57.5f, 69.2f}, {117.4f, 138.6f}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(field.octaveOffsets[std::size_t(k)].x, offsets[k][0]);
        EXPECT_EQ(field.octaveOffsets[std::size_t(k)].y, offsets[k][1]);
    }
    EXPECT_FLOAT_EQ(field.cellWidth, 3.0f);
    EXPECT_FLOAT_EQ(field.frequencyY, 1.0f / 3.0f);
    EXPECT_FALSE(field.wrap);
}

// At a lattice point only the corner's constant counts (half of it), for
// negative coordinates too, which reach the tables through their low 12 bits.
TEST(NoiseField, LatticePointGivesHalfTheCornerConstant)
{
    const NoiseField<float> field(99, 100.0f, 1.0f);
    // Covers the last table entry, the first one past it and negative positions: 4096 masks to 0
    // and -5 to 4091.
    const int points[][2] = {{0, 0}, {5, 9}, {4095, 4096}, {-5, -7}, {-4096, 12}, {70000, -70001}};
    for (const auto &p : points) {
        const int i = p[0] & 0xFFF;
        const int j = p[1] & 0xFFF;
        // The column goes through the permutation first, and its entry is combined with the row by
        // exclusive or. Both are below 4096, so the result is again a valid index.
        const int q = field.gradientIndex[std::size_t(field.permutation[std::size_t(i)] ^ j)];
        const float expected = 0.5f * field.values[std::size_t(q)];
        EXPECT_EQ(field.value(p[0], p[1]), expected) << p[0] << "," << p[1];
        // The float sampler must give exactly the integer sampler's result; coordinates of this
        // size are exact in a float.
        EXPECT_EQ(field.value(float(p[0]), float(p[1])), expected);
    }
}

// The corners across a cell edge weigh nothing there and the shared corners
// use the same offsets from either side: no step at the edge.
TEST(NoiseField, ContinuousAcrossCellEdges)
{
    // Not const, because the loop below switches the fade curve on the same tables.
    NoiseField<float> field(2024, 100.0f, 2.0f);
    for (const bool quintic : {true, false}) {
        field.quinticFade = quintic;
        // Cells are 2 wide, so the even coordinates are the cell edges, on both sides of zero.
        for (int edge = -6; edge <= 6; edge += 2) {
            for (float along = 0.3f; along < 6.0f; along += 1.1f) {
                const float e = float(edge);
                // The two samples lie 0.002 apart. A step at the edge would be on the scale of the
                // values, which reach 120, while a smooth field stays well inside the tolerance of
                // 1.
                EXPECT_NEAR(field.value(e - 1e-3f, along), field.value(e + 1e-3f, along), 1.0f);
                EXPECT_NEAR(field.value(along, e - 1e-3f), field.value(along, e + 1e-3f), 1.0f);
            }
        }
    }
}

TEST(NoiseField, ClampedValueStaysWithinAmplitude)
{
    // The stored values reach 1.2 times the amplitude, here 12, so the plain sampler is not bound
    // to 10 by its table.
    const NoiseField<float> field(5, 10.0f, 1.5f);
    for (int y = -50; y < 50; ++y)
        for (int x = -50; x < 50; ++x) {
            const float v = field.clampedValue(x, y);
            ASSERT_LE(std::fabs(v), 10.0f);
            ASSERT_LE(std::fabs(field.clampedValue(float(x) * 0.37f, float(y) * 0.53f)), 10.0f);
            // Clamping must do nothing but cut: values inside the range stay identical to those of
            // the plain sampler.
            ASSERT_EQ(v, std::max(-10.0f, std::min(10.0f, field.value(x, y))));
        }
}

TEST(NoiseField, WrappedFieldRepeatsEveryPeriod)
{
    const NoiseField<float> field(31337, 50.0f, 2.0f, true, 32, 48);
    // Periods are kept in cells: 32 / 2 = 16 across and 48 / 2 = 24 down.
    EXPECT_EQ(field.periodX, 16);
    EXPECT_EQ(field.periodY, 24);
    for (int y = -10; y < 60; y += 3)
        for (int x = -10; x < 40; x += 5) {
            EXPECT_EQ(field.value(x + 32, y), field.value(x, y));
            EXPECT_EQ(field.value(x, y - 48), field.value(x, y));
        }

    // A period that is not a whole number of cells stretches the cells.
    const NoiseField<float> odd(1, 1.0f, 3.0f, true, 10, 10);
    // 10 / 3 is 3.33, so 3 cells remain, and each is widened to 10 / 3 to fill the period exactly.
    EXPECT_EQ(odd.periodX, 3);
    EXPECT_FLOAT_EQ(odd.cellWidth, 10.0f / 3.0f);
}

TEST(NoiseField, RefusesUnusableGeometry)
{
    EXPECT_THROW(NoiseField<float>(1, 1.0f, 0.0f), std::invalid_argument);
    EXPECT_THROW(NoiseField<float>(1, 1.0f, -2.0f), std::invalid_argument);
    // NaN fails every ordered comparison, so a plain test for a width of zero or less would let it
    // through.
    EXPECT_THROW(NoiseField<float>(1, 1.0f, NAN), std::invalid_argument);
    EXPECT_THROW(NoiseField<float>(1, 1.0f, INFINITY), std::invalid_argument);
    EXPECT_THROW(NoiseField<float>(1, -1.0f, 2.0f), std::invalid_argument);
    // The periods are checked when wrapping is on; zero and negative lengths are both refused.
    EXPECT_THROW(NoiseField<float>(1, 1.0f, 2.0f, true, 0, 10), std::invalid_argument);
    EXPECT_THROW(NoiseField<float>(1, 1.0f, 2.0f, true, 10, -1), std::invalid_argument);
    // Zero amplitude is allowed and stands apart from the negative one refused above.
    EXPECT_NO_THROW(NoiseField<float>(1, 0.0f, 2.0f));
}

TEST(NoiseField, ValueTableAllocationFailureThrowsAndDeletesThroughBase)
{
    // Fails only requests of exactly 258 floats, the size of the value table, so other allocations
    // go ahead as usual.
    setAllocationFailureHook([](std::size_t bytes) { return bytes == 258 * sizeof(float); });
    try {
        FBMFieldFast field(1, 1.0f, 1.5f);
        ADD_FAILURE() << "no exception";
    } catch (const std::bad_alloc &e) {
        // The text is compared too, so an exception of the right type with another message does
        // not pass.
        EXPECT_STREQ(e.what(), "bad allocation");
    }
    // The hook stays installed until it is replaced, and the field built next needs a value table
    // of the same size.
    setAllocationFailureHook(nullptr);

    // Held by a pointer to the base, so leaving the scope destroys the field through NewField.
    std::unique_ptr<NewField> field(new FBMFieldFast(1, 1.0f, 1.5f));
    EXPECT_NE(dynamic_cast<NoiseField<float> *>(field.get()), nullptr);
}
