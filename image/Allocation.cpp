// Sample allocation with a test hook.
#include "image/Allocation.h"

#include "image/BlockRecycler.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>

#include <sys/mman.h>
#include <unistd.h>

namespace {
std::atomic<AllocationFailureHook> failureHook{nullptr};

#if defined(__SANITIZE_ADDRESS__)
#define AMPLIRO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define AMPLIRO_ADDRESS_SANITIZER 1
#endif
#endif
#ifdef AMPLIRO_ADDRESS_SANITIZER
// The sanitizer checks only what the C library hands out.
constexpr bool kOwnMappings = false;
#else
constexpr bool kOwnMappings = true;
#endif

constexpr std::uintptr_t kHugePage = std::uintptr_t(1) << 21;
// From here a block gets a mapping of its own (the C library's own first
// choice for mapping a block), and can be kept for reuse.
constexpr std::size_t kMappedBlock = std::size_t(128) << 10;
// From here a block holds at least one huge page once it is aligned.
constexpr std::size_t kHugeBlock = std::size_t(kHugePage);
// A tail this close to a whole huge page becomes one: its small pages would
// cost far more faults than the few bytes spared.
constexpr std::size_t kTailSlack = std::size_t(128) << 10;

std::size_t pageBytes()
{
    static const std::size_t page = [] {
        const long p = sysconf(_SC_PAGESIZE);
        return p > 0 ? std::size_t(p) : std::size_t(4096);
    }();
    return page;
}

std::size_t roundUp(std::size_t bytes, std::size_t granule)
{
    return (bytes + granule - 1) & ~(granule - 1);
}
} // namespace

void throwBadAllocation()
{
    throw BadAllocation();
}

void setAllocationFailureHook(AllocationFailureHook hook)
{
    failureHook.store(hook);
}

void checkAllocation(std::size_t bytes)
{
    const AllocationFailureHook hook = failureHook.load(std::memory_order_relaxed);
    if (hook && hook(bytes))
        throwBadAllocation();
}

bool blocksHaveOwnMappings()
{
    return kOwnMappings;
}

std::size_t mappedBytes(std::size_t bytes)
{
    if (bytes >= kHugeBlock) {
        const std::size_t whole = roundUp(bytes, kHugePage);
        if (whole - bytes <= std::max(bytes / 128, kTailSlack))
            return whole;
    }
    return roundUp(bytes, pageBytes());
}

namespace {
void unmapBlock(void *block, std::size_t length)
{
    munmap(block, length);
}

// The per-stripe planes of a band (a few row stripes of the band's width, in
// a few layouts per step) are the blocks worth keeping; a band's whole
// planes are not, they come rarely and would hold too much. 16 MiB in all
// serves the stripes in flight as well as twice that did, and what is held
// counts in the render's peak.
BlockRecycler &recycler()
{
    // Never destroyed: blocks may still be freed while the program exits.
    static BlockRecycler *const instance = new BlockRecycler(
        BlockRecycler::Limits{std::size_t(16) << 20, std::size_t(4) << 20, 48, std::chrono::milliseconds(200)},
        &unmapBlock);
    return *instance;
}

void *mapBlock(std::size_t length)
{
    if (length < kHugeBlock) {
        void *mapping = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (mapping == MAP_FAILED)
            throwBadAllocation();
        return mapping;
    }
    // Map a huge page more than needed and cut the mapping down to an
    // aligned start; the cut ends go back to the system at once.
    const std::size_t spare = kHugePage - pageBytes();
    void *mapping = mmap(nullptr, length + spare, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapping == MAP_FAILED)
        throwBadAllocation();
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(mapping);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~(kHugePage - 1);
    const std::size_t head = aligned - start;
    if (head)
        munmap(mapping, head);
    if (spare - head)
        munmap(reinterpret_cast<void *>(aligned + length), spare - head);
#ifdef MADV_HUGEPAGE
    // Advice only: where the system has no huge pages the block works as it is.
    madvise(reinterpret_cast<void *>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void *>(aligned);
}
} // namespace

void *allocateBlock(std::size_t bytes)
{
    checkAllocation(bytes);
    if (bytes < kMappedBlock || !kOwnMappings) {
        // Never a null pointer for an empty block, as new[] gives.
        void *block = std::malloc(bytes ? bytes : 1);
        if (!block)
            throwBadAllocation();
        return block;
    }
    if (bytes > std::size_t(-1) - 2 * kHugePage)
        throwBadAllocation();
    const std::size_t length = mappedBytes(bytes);
    if (void *block = recycler().take(length))
        return block;
    return mapBlock(length);
}

void releaseBlock(void *block, std::size_t bytes) noexcept
{
    if (!block)
        return;
    if (bytes < kMappedBlock || !kOwnMappings)
        std::free(block);
    else
        recycler().keep(block, mappedBytes(bytes));
}
