// Allocation of sample blocks and work arrays, with the "bad allocation"
// error of the image model and a hook through which tests make allocations
// fail (Linux overcommits, so a real shortage cannot be provoked reliably).
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>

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

// An uninitialised block of bytes, through the hook; throws BadAllocation
// when memory runs out. Give it back with releaseBlock and the same count.
//
// Blocks from 128 KiB on get a mapping of their own. From 2 MiB on it starts
// on a huge-page boundary and asks for huge pages, so they back all of the
// block but a short tail: a block of the C library starts just past a page
// boundary and loses a huge page at either end, and every small page there
// is first touched through a page fault (on a virtual machine a costly
// one). A freed block of at most 4 MiB is kept for a moment for the next
// request of its length (see BlockRecycler): the row stripes' planes come
// and go hundreds of times per render.
void *allocateBlock(std::size_t bytes);
void releaseBlock(void *block, std::size_t bytes) noexcept;

// Whether blocks get the mappings above; under the address sanitizer they
// come from the C library, which the sanitizer checks.
bool blocksHaveOwnMappings();
// The bytes a block's own mapping spans: whole pages, and whole huge pages
// where that adds little (at most 1/128 of the block or 128 KiB), so that
// the tail too can be a huge page.
std::size_t mappedBytes(std::size_t bytes);

// Releases an array of allocateArray; knows its size.
struct BlockRelease
{
    std::size_t bytes = 0;
    void operator()(void *block) const noexcept { releaseBlock(block, bytes); }
};

template <typename T>
using BlockArray = std::unique_ptr<T[], BlockRelease>;

// An uninitialised array of n elements of a trivial type, through the hook;
// throws BadAllocation when memory runs out.
template <typename T>
BlockArray<T> allocateArray(std::size_t n)
{
    static_assert(std::is_trivially_default_constructible<T>::value &&
                      std::is_trivially_destructible<T>::value,
                  "blocks hold trivial elements only");
    if (n > std::size_t(-1) / sizeof(T))
        throwBadAllocation();
    const std::size_t bytes = n * sizeof(T);
    return BlockArray<T>(static_cast<T *>(allocateBlock(bytes)), BlockRelease{bytes});
}
