// Sample allocation with a test hook.
#include "image/Allocation.h"

#include <atomic>
#include <cstdint>

#include <sys/mman.h>

namespace {
std::atomic<AllocationFailureHook> failureHook{nullptr};

constexpr std::uintptr_t kHugePage = std::uintptr_t(1) << 21;
// Below this the block gains little and may share its pages with others.
constexpr std::size_t kLargeBlock = std::size_t(4) << 20;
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

void adviseLargeBlock(void *block, std::size_t bytes)
{
#ifdef MADV_HUGEPAGE
    if (!block || bytes < kLargeBlock)
        return;
    // Only the whole huge pages inside the block: the advice must not reach
    // memory that belongs to someone else.
    const std::uintptr_t begin = (reinterpret_cast<std::uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    const std::uintptr_t end = (reinterpret_cast<std::uintptr_t>(block) + bytes) & ~(kHugePage - 1);
    // Advice only: where the system has no huge pages the block works as it is.
    if (end > begin)
        madvise(reinterpret_cast<void *>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)block;
    (void)bytes;
#endif
}
