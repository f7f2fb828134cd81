// Sample allocation with a test hook.
#include "image/Allocation.h"

#include <atomic>

namespace {
std::atomic<AllocationFailureHook> failureHook{nullptr};
}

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
