// Keeping freed blocks for reuse, within bounds; blocks with mappings of
// their own.
#include "image/Allocation.h"
#include "image/BlockRecycler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include <unistd.h>

namespace {

using Clock = BlockRecycler::Clock;
using std::chrono::milliseconds;

struct Released {
    void *block;
    std::size_t length;
};
std::vector<Released> released;

void recordRelease(void *block, std::size_t length)
{
    released.push_back(Released{block, length});
}

class BlockRecyclerTest : public ::testing::Test
{
protected:
    void SetUp() override { released.clear(); }

    // Distinct addresses; the recycler never touches the blocks.
    void *block(int i) { return storage + i; }

    static constexpr BlockRecycler::Limits limits{100, 40, 3, milliseconds(50)};
    char storage[16] = {};
    const Clock::time_point t0 = Clock::now();
};

constexpr BlockRecycler::Limits BlockRecyclerTest::limits;

TEST_F(BlockRecyclerTest, HandsAKeptBlockOnlyToARequestOfItsLength)
{
    BlockRecycler recycler(limits, &recordRelease);
    recycler.keep(block(0), 30, t0);
    recycler.keep(block(1), 20, t0);
    recycler.keep(block(2), 30, t0 + milliseconds(1));

    EXPECT_EQ(recycler.take(25, t0), nullptr);
    EXPECT_EQ(recycler.take(30, t0), block(2)); // the one freed last
    EXPECT_EQ(recycler.take(30, t0), block(0));
    EXPECT_EQ(recycler.take(30, t0), nullptr);
    EXPECT_EQ(recycler.heldBytes(), 20u);
    EXPECT_TRUE(released.empty());
}

TEST_F(BlockRecyclerTest, HoldsNoMoreThanItsBoundsAndGivesBackTheOldestFirst)
{
    struct Case {
        const char *what;
        std::vector<std::size_t> lengths; // kept in this order, one per block
        std::vector<int> givenBack;       // blocks released, in order
        std::size_t heldBytes;
    };
    const Case cases[] = {
        {"within bounds", {30, 30, 30}, {}, 90},
        {"byte bound", {40, 40, 30}, {0}, 70},
        {"byte bound takes two", {30, 30, 40, 40}, {0, 1}, 40 + 40},
        {"block bound", {10, 10, 10, 10, 10}, {0, 1}, 30},
        {"longer than a block may be", {10, 41}, {1}, 10},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        released.clear();
        BlockRecycler recycler(limits, &recordRelease);
        std::size_t most = 0;
        for (std::size_t i = 0; i < c.lengths.size(); ++i) {
            recycler.keep(block(int(i)), c.lengths[i], t0);
            most = std::max(most, recycler.heldBytes());
            EXPECT_LE(recycler.heldBlocks(), limits.maxBlocks);
        }
        EXPECT_LE(most, limits.maxBytes);
        EXPECT_EQ(recycler.heldBytes(), c.heldBytes);
        ASSERT_EQ(released.size(), c.givenBack.size());
        for (std::size_t i = 0; i < released.size(); ++i) {
            EXPECT_EQ(released[i].block, block(c.givenBack[i]));
            EXPECT_EQ(released[i].length, c.lengths[std::size_t(c.givenBack[i])]);
        }
    }
}

TEST_F(BlockRecyclerTest, GivesBackBlocksNotAskedForInTimeAndAllAtTheEnd)
{
    {
        BlockRecycler recycler(limits, &recordRelease);
        recycler.keep(block(0), 10, t0);
        recycler.keep(block(1), 10, t0 + milliseconds(40));
        // At 60 ms block 0 is stale: a request of its length gets block 1.
        EXPECT_EQ(recycler.take(10, t0 + milliseconds(60)), block(1));
        ASSERT_EQ(released.size(), 1u);
        EXPECT_EQ(released[0].block, block(0));
        EXPECT_EQ(recycler.heldBlocks(), 0);

        recycler.keep(block(2), 20, t0 + milliseconds(60));
        recycler.keep(block(3), 20, t0 + milliseconds(200)); // drops block 2 first
        ASSERT_EQ(released.size(), 2u);
        EXPECT_EQ(released[1].block, block(2));
        EXPECT_EQ(recycler.heldBytes(), 20u);
    }
    ASSERT_EQ(released.size(), 3u);
    EXPECT_EQ(released[2].block, block(3));
}

TEST(BlockAllocationTest, MappedLengthCoversTheBlockWithLittleToSpare)
{
    const std::size_t MiB = std::size_t(1) << 20;
    // Whole pages of the system's size, 4 KiB on most.
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    const auto pages = [page](std::size_t bytes) { return (bytes + page - 1) / page * page; };
    struct Case {
        std::size_t bytes, mapped;
    };
    const Case cases[] = {
        {128 * 1024 + 1, pages(128 * 1024 + 1)}, // whole small pages
        {2 * MiB, 2 * MiB},
        {2 * MiB + 1, pages(2 * MiB + 1)},       // a huge page more would double it
        {24 * MiB - 100 * 1024, 24 * MiB},       // a short tail becomes a huge page
        {8 * MiB - 112 * 1024, 8 * MiB},         // or a short one on a smaller block
        {14 * MiB - 700 * 1024, pages(14 * MiB - 700 * 1024)}, // a long one does not
        {14 * MiB - 240 * 1024, pages(14 * MiB - 240 * 1024)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.bytes);
        EXPECT_EQ(mappedBytes(c.bytes), c.mapped);
    }
}

TEST(BlockAllocationTest, LargeBlocksStartOnAHugePageAndStripeBlocksAreReused)
{
    if (!blocksHaveOwnMappings())
        GTEST_SKIP() << "blocks come from the C library in this build";
    const std::size_t hugePage = std::size_t(2) << 20;
    {
        const std::size_t bytes = 3 * hugePage + 12345;
        BlockArray<unsigned char> large = allocateArray<unsigned char>(bytes);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(large.get()) % hugePage, 0u);
        std::memset(large.get(), 0x5a, bytes); // all of it is there to write
        EXPECT_EQ(large[bytes - 1], 0x5a);
    }
    // A stripe's plane, freed, is what the next stripe of that size gets;
    // a plane of another size is not.
    const std::size_t stripe = 983040;
    void *first = allocateBlock(stripe);
    std::memset(first, 1, stripe);
    releaseBlock(first, stripe);
    void *other = allocateBlock(stripe + 8192);
    EXPECT_NE(other, first);
    void *second = allocateBlock(stripe);
    EXPECT_EQ(second, first);
    releaseBlock(second, stripe);
    releaseBlock(other, stripe + 8192);
}

} // namespace
