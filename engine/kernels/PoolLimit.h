// A bound on how many tasks of the global pool run one memory-hungry step at
// once. A task that has to wait gives its pool slot back while it waits, so
// the cores it leaves idle help the tasks that are running the step (their
// row stripes and chunks are offered to free pool threads).
#pragma once

#include <condition_variable>
#include <mutex>

// Locks mutex. When another task holds it, the calling task lends its pool
// slot while it waits, like a PoolLimit waiter: a task that makes something
// its waiting neighbours need gets their cores for its row stripes.
std::unique_lock<std::mutex> lockLendingPoolSlot(std::mutex &mutex);

class PoolLimit
{
public:
    // At most limit holders at once; a limit below 1 counts as 1.
    explicit PoolLimit(int limit);
    PoolLimit(const PoolLimit &) = delete;
    PoolLimit &operator=(const PoolLimit &) = delete;

    // Held from construction to destruction; a null limit holds nothing.
    // Waiting never takes anything a holder needs: holders wait for no one,
    // so every waiter gets its turn as holders finish, and a holder that
    // throws still lets the next one in.
    class Hold
    {
    public:
        explicit Hold(PoolLimit *limit);
        ~Hold();
        Hold(const Hold &) = delete;
        Hold &operator=(const Hold &) = delete;

        // Lets the next waiter in before the end of the scope, once the
        // holder's hungry part is over; later calls do nothing.
        void release();

    private:
        PoolLimit *owner;
    };

    int limit() const { return maximum; }

private:
    void acquire();
    void release();

    const int maximum;
    int holders = 0;
    std::mutex mutex;
    std::condition_variable freed;
};
