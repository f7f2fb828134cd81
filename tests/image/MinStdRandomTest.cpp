// The minimal standard generator's known sequences.
#include "image/MinStdRandom.h"

#include <gtest/gtest.h>

#include <climits>
#include <vector>

namespace {

// Compares seeded states and draws with fixed numbers, then checks ranges at extreme seeds. Each
// step multiplies the state by 16807 modulo 2147483647, so states run from 1 to 0x7FFFFFFE.
// Drawing below 0x7FFFFFFF therefore returns the state unchanged, which lets draws expose the raw
// sequence.
std::vector<int> draws(int seed, int count)
{
    MinStdRandom rng(seed);
    std::vector<int> out;
    for (int i = 0; i < count; ++i)
        out.push_back(rng.nextBelow(0x7FFFFFFF));
    return out;
}

} // namespace

TEST(MinStdRandomTest, KnownSequences)
{
    struct Case {
        int seed;
        int stateAfterSeeding;
        std::vector<int> next;
    };
    // Seeding reduces the seed modulo 2147483646, adds 1 and takes one step: seed 31 gives 32 *
    // 16807 = 537824.
    const Case cases[] = {
        {0, 16807, {282475249, 1622650073, 984943658}},
        {1, 33614, {564950498, 1097816499, 1969887316}},
        {-1, 2147466840, {1865008398}},
        {31, 537824, {449273380}},
    };
    for (const Case &c : cases) {
        MinStdRandom rng(c.seed);
        EXPECT_EQ(rng.state(), c.stateAfterSeeding) << c.seed;
        EXPECT_EQ(draws(c.seed, int(c.next.size())), c.next) << c.seed;
    }
}

TEST(MinStdRandomTest, EquivalentSeedsAndReseed)
{
    EXPECT_EQ(draws(0, 20), draws(2147483646, 20));
    EXPECT_EQ(draws(1, 20), draws(2147483647, 20));
    EXPECT_NE(draws(0, 5), draws(1, 5));

    MinStdRandom rng(12345);
    rng.nextBelow(10);
    rng.reseed(1);
    EXPECT_EQ(rng.state(), 33614);
    EXPECT_EQ(rng.nextBelow(0x7FFFFFFF), 564950498);
}

TEST(MinStdRandomTest, DrawsStayInRange)
{
    MinStdRandom zero(0);
    // The upper bound is excluded: 282475249 % 899999 = 775562, plus 100000.
    EXPECT_EQ(zero.nextInRange(100000, 999999), 875562);

    for (int seed : {INT_MIN, INT_MIN + 1, -2, 2147483645, INT_MAX}) {
        MinStdRandom rng(seed);
        for (int i = 0; i < 1000; ++i) {
            // A state of 0 would multiply to 0 forever.
            ASSERT_GE(rng.state(), 1);
            ASSERT_LE(rng.state(), 0x7FFFFFFE);
            const int r = rng.nextInRange(100000, 999999);
            ASSERT_GE(r, 100000);
            ASSERT_LE(r, 999998);
            const int b = rng.nextBelow(7);
            ASSERT_GE(b, 0);
            ASSERT_LT(b, 7);
        }
    }

    MinStdRandom timed(0);
    // The seed varies between runs, so only the range can be checked.
    timed.seedFromTime();
    EXPECT_GE(timed.state(), 1);
    EXPECT_LE(timed.state(), 0x7FFFFFFE);
}
