// Progress ranges, and the status codes of map-reduce runs.
#include "image/BFResult.h"
#include "image/ProgressUpdateSink.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

// Checks how progress fractions are mapped through ranges and how the status codes of several
// units combine into one. This sink ends a chain of ranges and records each value that reaches it,
// so a test can compare both the values and the number of updates. The result tests fold unit
// codes one at a time into a total that starts at 0.
struct RecordingSink : ProgressUpdateSink {
    void update(double f) override { values.push_back(f); }
    std::vector<double> values;
};

BFResult reduceAll(const std::vector<int> &units)
{
    BFResult total;
    for (int u : units)
        reduceBFResult(total, BFResult(u));
    return total;
}

} // namespace

TEST(ProgressRangeTest, MapsOntoTheParentsRange)
{
    struct Case {
        double from, to;
        std::vector<double> in, out;
    };
    // A fraction x arrives as from + x * (to - from), so 0.5 in the first case gives 0.25 + 0.5 *
    // 0.5 = 0.5.
    const Case cases[] = {
        {0.25, 0.75, {0, 0.5, 1}, {0.25, 0.5, 0.75}},
        {0.75, 0.25, {0, 1}, {0.75, 0.25}}, // backwards
        {0.0, 1.0, {0.3, 0.1}, {0.3, 0.1}}, // need not rise
    };
    for (const Case &c : cases) {
        RecordingSink sink;
        ProgressRange range(&sink, c.from, c.to);
        for (double x : c.in)
            range.update(x);
        // Stops the test here on a mismatch, since the loop below indexes both vectors.
        ASSERT_EQ(sink.values.size(), c.out.size());
        for (std::size_t i = 0; i < c.out.size(); ++i)
            EXPECT_DOUBLE_EQ(sink.values[i], c.out[i]);
    }
}

TEST(ProgressRangeTest, NestsAndCanBeAssignedLater)
{
    RecordingSink sink;
    ProgressRange outer(&sink, 0.5, 1.0);
    // The inner end 0.2 becomes 0.5 + 0.2 * 0.5 = 0.6 at the sink.
    ProgressRange inner(&outer, 0.1, 0.2);
    inner.update(0);
    inner.update(1);
    ASSERT_EQ(sink.values.size(), 2u);
    EXPECT_DOUBLE_EQ(sink.values[0], 0.55);
    EXPECT_DOUBLE_EQ(sink.values[1], 0.6);

    RecordingSink a, b;
    ProgressRange assigned;
    EXPECT_EQ(assigned.parent, nullptr);
    EXPECT_EQ(assigned.from, 0.0);
    EXPECT_EQ(assigned.to, 1.0);
    assigned.update(0.5); // no parent yet: ignored
    assigned.parent = &a;
    assigned.from = 0.2;
    assigned.to = 0.4;
    ProgressRange direct(&b, 0.2, 0.4);
    for (double x : {0.0, 0.3, 1.0}) {
        assigned.update(x);
        direct.update(x);
    }
    // Equal vectors also show that the update made before a parent was set was dropped, not stored
    // for later.
    EXPECT_EQ(a.values, b.values);
}

TEST(BFResultTest, FromStatusCode)
{
    // Codes 0, 1, -1 and -108 map to themselves, -128 to 1 and -12100 to -108. The rest become -1,
    // positive ones and close neighbours such as -109 included.
    const std::pair<int, int> cases[] = {{0, 0},       {1, 1},      {-1, -1},  {-108, -108},
                                         {-128, 1},    {-12100, -108}, {2, -1}, {-2, -1},
                                         {-109, -1},   {100, -1},   {-12101, -1}};
    for (const auto &c : cases)
        EXPECT_EQ(BFResult::fromStatusCode(c.first).code, c.second) << c.first;
    EXPECT_EQ(BFResult().code, 0);
}

TEST(BFResultTest, ReduceIsOrderIndependent)
{
    struct Case {
        std::vector<int> units;
        int expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, 0},
        {{}, 0},
        {{-1, -108}, -108},
        {{-108, -1}, -108}, // out of memory wins whatever the order
        {{1, 0}, -1},       // a cancelled unit fails the run
        {{0, 1, 0, 0}, -1},
        {{1, -108, 0}, -108},
        {{0, -1, 0, 1, 0}, -1},
    };
    for (const Case &c : cases) {
        std::vector<int> units = c.units;
        // next_permutation stops at the last ordering, so sorting first is what makes the loop
        // visit them all. An empty list still gets one pass.
        std::sort(units.begin(), units.end());
        do {
            EXPECT_EQ(reduceAll(units).code, c.expected);
        } while (std::next_permutation(units.begin(), units.end()));
    }
}
