// Reuse of freed memory blocks.
#include "image/BlockRecycler.h"

BlockRecycler::BlockRecycler(const Limits &l, Release r) : limits(l), release(r)
{
    entries.reserve(std::size_t(limits.maxBlocks > 0 ? limits.maxBlocks : 0));
}

BlockRecycler::~BlockRecycler()
{
    releaseAll();
}

void *BlockRecycler::take(std::size_t length, Clock::time_point now)
{
    const std::lock_guard<std::mutex> lock(mutex);
    dropStale(now);
    for (std::size_t i = entries.size(); i-- > 0;) {
        if (entries[i].length != length)
            continue;
        void *block = entries[i].block;
        held -= length;
        entries.erase(entries.begin() + std::ptrdiff_t(i));
        return block;
    }
    return nullptr;
}

void BlockRecycler::keep(void *block, std::size_t length, Clock::time_point now)
{
    if (!block)
        return;
    if (length > limits.maxBlockBytes || length > limits.maxBytes || limits.maxBlocks <= 0) {
        release(block, length);
        return;
    }
    const std::lock_guard<std::mutex> lock(mutex);
    dropStale(now);
    while (!entries.empty() && (held + length > limits.maxBytes || int(entries.size()) >= limits.maxBlocks))
        dropOldest();
    entries.push_back(Entry{block, length, now});
    held += length;
}

void BlockRecycler::releaseAll()
{
    const std::lock_guard<std::mutex> lock(mutex);
    while (!entries.empty())
        dropOldest();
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

void BlockRecycler::dropStale(Clock::time_point now)
{
    while (!entries.empty() && now - entries.front().kept > limits.maxAge)
        dropOldest();
}

void BlockRecycler::dropOldest()
{
    const Entry oldest = entries.front();
    entries.erase(entries.begin());
    held -= oldest.length;
    release(oldest.block, oldest.length);
}
