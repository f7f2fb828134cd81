// The waiting side hands its slot to the global pool with releaseThread()
// and takes it back with reserveThread(), which never blocks: the pair
// leaves the pool's count as it was whichever thread calls it.
#include "engine/kernels/PoolLimit.h"

#include <QThreadPool>

#include <algorithm>

namespace {

// The calling task's slot in the global pool, lent for as long as this
// lives, so that a queued runnable or a row stripe can use the core.
class LentPoolSlot
{
public:
    LentPoolSlot() { QThreadPool::globalInstance()->releaseThread(); }
    ~LentPoolSlot() { QThreadPool::globalInstance()->reserveThread(); }
    LentPoolSlot(const LentPoolSlot &) = delete;
    LentPoolSlot &operator=(const LentPoolSlot &) = delete;
};

} // namespace

PoolLimit::PoolLimit(int limit) : maximum(std::max(1, limit))
{
}

void PoolLimit::acquire()
{
    std::unique_lock<std::mutex> lock(mutex);
    if (holders < maximum) {
        ++holders;
        return;
    }
    lock.unlock();
    const LentPoolSlot lent;
    lock.lock();
    freed.wait(lock, [this] { return holders < maximum; });
    ++holders;
    lock.unlock();
}

void PoolLimit::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        --holders;
    }
    freed.notify_one();
}

PoolLimit::Hold::Hold(PoolLimit *limit) : owner(limit)
{
    if (owner)
        owner->acquire();
}

PoolLimit::Hold::~Hold()
{
    release();
}

void PoolLimit::Hold::release()
{
    if (owner)
        owner->release();
    owner = nullptr;
}

std::unique_lock<std::mutex> lockLendingPoolSlot(std::mutex &mutex)
{
    std::unique_lock<std::mutex> lock(mutex, std::try_to_lock);
    if (!lock.owns_lock()) {
        const LentPoolSlot lent;
        lock.lock();
    }
    return lock;
}
