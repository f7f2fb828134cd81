// Reuse of freed memory blocks. Blocks leave the store under its lock and
// go back to the system after it: unmapping memory that several threads
// touched interrupts every core, and the allocations of every other thread
// would wait meanwhile.
#include "image/BlockRecycler.h"

#include <new>

BlockRecycler::BlockRecycler(const Limits &l, Release r) : limits(l), release(r)
{
    entries.reserve(std::size_t(limits.maxBlocks > 0 ? limits.maxBlocks : 0));
}

BlockRecycler::~BlockRecycler()
{
    releaseAll();
}

void BlockRecycler::giveBack(const std::vector<Entry> &dropped) const
{
    for (const Entry &e : dropped)
        release(e.block, e.length);
}

void *BlockRecycler::take(std::size_t length, Clock::time_point now)
{
    std::vector<Entry> dropped;
    void *found = nullptr;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        dropStale(now, dropped);
        for (std::size_t i = entries.size(); i-- > 0;) {
            if (entries[i].length != length)
                continue;
            found = entries[i].block;
            held -= length;
            entries.erase(entries.begin() + std::ptrdiff_t(i));
            break;
        }
    }
    giveBack(dropped);
    return found;
}

void BlockRecycler::keep(void *block, std::size_t length, Clock::time_point now)
{
    if (!block)
        return;
    if (length > limits.maxBlockBytes || length > limits.maxBytes || limits.maxBlocks <= 0) {
        release(block, length);
        return;
    }
    std::vector<Entry> dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        dropStale(now, dropped);
        while (!entries.empty() && (held + length > limits.maxBytes || int(entries.size()) >= limits.maxBlocks))
            dropOldest(dropped);
        entries.push_back(Entry{block, length, now});
        held += length;
    }
    giveBack(dropped);
}

void BlockRecycler::releaseAll()
{
    std::vector<Entry> dropped;
    {
        const std::lock_guard<std::mutex> lock(mutex);
        while (!entries.empty())
            dropOldest(dropped);
    }
    giveBack(dropped);
}

std::size_t BlockRecycler::heldBytes() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return held;
}

int BlockRecycler::heldBlocks() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return int(entries.size());
}

void BlockRecycler::dropStale(Clock::time_point now, std::vector<Entry> &dropped)
{
    while (!entries.empty() && now - entries.front().kept > limits.maxAge)
        dropOldest(dropped);
}

void BlockRecycler::dropOldest(std::vector<Entry> &dropped)
{
    const Entry oldest = entries.front();
    entries.erase(entries.begin());
    held -= oldest.length;
    try {
        dropped.push_back(oldest);
    } catch (const std::bad_alloc &) {
        // No room to note it down: given back at once, under the lock.
        release(oldest.block, oldest.length);
    }
}
