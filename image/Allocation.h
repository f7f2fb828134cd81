// Allocation of sample blocks and work arrays, with the "bad allocation"
// error of the image model and a hook through which tests make allocations
// fail (Linux overcommits, so a real shortage cannot be provoked reliably).
#pragma once

#include <cstddef>
#include <memory>
#include <new>

// std::bad_alloc whose text is "bad allocation".
class BadAllocation : public std::bad_alloc
{
public:
    const char *what() const noexcept override { return "bad allocation"; }
};

[[noreturn]] void throwBadAllocation();

// A hook answers true to make an allocation of the given size fail. It may be
// called from any thread at once; null (the default) lets every allocation
// through. For tests only.
using AllocationFailureHook = bool (*)(std::size_t bytes);
void setAllocationFailureHook(AllocationFailureHook hook);

// Calls the hook; throws BadAllocation when it asks for a failure.
void checkAllocation(std::size_t bytes);

// Asks the system to back the large, not yet touched block with huge pages.
// Work planes and meshes are hundreds of megabytes that are written once
// and then read in no particular order: in small pages every first write
// costs a page fault and every scattered read a translation miss. Small
// blocks are left alone.
void adviseLargeBlock(void *block, std::size_t bytes);

// An uninitialised array of n elements of a trivial type, through the hook;
// throws BadAllocation when memory runs out.
template <typename T>
std::unique_ptr<T[]> allocateArray(std::size_t n)
{
    if (n > std::size_t(-1) / sizeof(T))
        throwBadAllocation();
    checkAllocation(n * sizeof(T));
    T *p = new (std::nothrow) T[n];
    if (!p)
        throwBadAllocation();
    adviseLargeBlock(p, n * sizeof(T));
    return std::unique_ptr<T[]>(p);
}
