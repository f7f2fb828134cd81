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

PoolLimit::PoolLimit(int limit, int expected, std::chrono::milliseconds gathering)
    : maximum(std::max(1, limit)), expected(expected), gathering(gathering)
{
}

int PoolLimit::waitingCount() const
{
    std::lock_guard<std::mutex> lock(mutex);
    return int(waiting.size());
}

bool PoolLimit::gathered(std::chrono::steady_clock::time_point now) const
{
    return asked >= expected || now - firstAsked >= gathering;
}

unsigned long PoolLimit::nextInLine() const
{
    const Waiter *best = &waiting.front();
    for (const Waiter &w : waiting)
        if (w.priority > best->priority || (w.priority == best->priority && w.ticket < best->ticket))
            best = &w;
    return best->ticket;
}

void PoolLimit::acquire(double priority)
{
    std::unique_lock<std::mutex> lock(mutex);
    const auto now = std::chrono::steady_clock::now();
    if (asked++ == 0)
        firstAsked = now;
    if (holders < maximum && waiting.empty() && gathered(now)) {
        ++holders;
        return;
    }
    const unsigned long ticket = nextTicket++;
    waiting.push_back({priority, ticket});
    // The last expected task opens the gate for the ones gathered before it.
    const bool lastToCome = asked == expected;
    lock.unlock();
    if (lastToCome)
        freed.notify_all();
    const LentPoolSlot lent;
    lock.lock();
    const auto myTurn = [&] {
        return holders < maximum && gathered(std::chrono::steady_clock::now()) && nextInLine() == ticket;
    };
    // Until the gathering time is over a wake-up may be due to the clock
    // alone; after it, only to a turn coming free.
    freed.wait_until(lock, firstAsked + gathering, myTurn);
    freed.wait(lock, myTurn);
    waiting.erase(std::find_if(waiting.begin(), waiting.end(), [&](const Waiter &w) { return w.ticket == ticket; }));
    ++holders;
    const bool another = holders < maximum && !waiting.empty();
    lock.unlock();
    if (another)
        freed.notify_all();
}

void PoolLimit::release()
{
    {
        std::lock_guard<std::mutex> lock(mutex);
        --holders;
    }
    // Every waiter looks; only the one next in line goes.
    freed.notify_all();
}

PoolLimit::Hold::Hold(PoolLimit *limit, double priority) : owner(limit)
{
    if (owner)
        owner->acquire(priority);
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
