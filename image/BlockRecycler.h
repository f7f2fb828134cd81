// A short-lived store of freed memory blocks for the next request of the
// same length.
#pragma once

#include <chrono>
#include <cstddef>
#include <mutex>
#include <vector>

// Row stripes allocate and free the same few block lengths hundreds of
// times per render, from whichever thread runs them. Given back to the
// system, every reuse starts with page faults on memory that is zeroed
// again; kept here, a block goes straight to the next request of its
// length. The store is bounded in blocks and bytes (the oldest block makes
// room for a new one), holds no block larger than a limit, and, at its next
// take or keep, gives back every block not asked for within a short time, so
// memory held for reuse stays small next to the render's own (an idle
// program keeps what it held last, at most the byte bound). Safe to call
// from any thread.
class BlockRecycler
{
public:
    using Clock = std::chrono::steady_clock;

    struct Limits
    {
        std::size_t maxBytes;      // all blocks held at once
        std::size_t maxBlockBytes; // a longer block is given back at once
        int maxBlocks;
        Clock::duration maxAge;    // a block not taken within this is given back
    };

    // The function that gives a block back to the system.
    using Release = void (*)(void *block, std::size_t length);

    BlockRecycler(const Limits &limits, Release release);
    ~BlockRecycler();
    BlockRecycler(const BlockRecycler &) = delete;
    BlockRecycler &operator=(const BlockRecycler &) = delete;

    // A held block of exactly length bytes (the one freed last), or null.
    void *take(std::size_t length, Clock::time_point now = Clock::now());
    // Holds the block for reuse or gives it back.
    void keep(void *block, std::size_t length, Clock::time_point now = Clock::now());
    // Gives back every held block.
    void releaseAll();

    std::size_t heldBytes() const;
    int heldBlocks() const;

private:
    struct Entry
    {
        void *block;
        std::size_t length;
        Clock::time_point kept;
    };

    // Take the entries kept before now - maxAge, or the oldest entry, out of
    // the store into dropped; the mutex is held.
    void dropStale(Clock::time_point now, std::vector<Entry> &dropped);
    void dropOldest(std::vector<Entry> &dropped);
    // Gives the dropped blocks back to the system; the mutex is not held.
    void giveBack(const std::vector<Entry> &dropped) const;

    const Limits limits;
    const Release release;
    mutable std::mutex mutex;
    std::vector<Entry> entries; // oldest first
    std::size_t held = 0;
};
