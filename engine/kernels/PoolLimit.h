// A bound on how many tasks of the global pool run one memory-hungry step at
// once. A task that has to wait gives its pool slot back while it waits, so
// the cores it leaves idle help the tasks that are running the step (their
// row stripes and chunks are offered to free pool threads).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <vector>

// Locks mutex. When another task holds it, the calling task lends its pool
// slot while it waits, like a PoolLimit waiter: a task that makes something
// its waiting neighbours need gets their cores for its row stripes.
std::unique_lock<std::mutex> lockLendingPoolSlot(std::mutex &mutex);

class PoolLimit
{
public:
    // At most limit holders at once; a limit below 1 counts as 1. When
    // expected tasks are known to come, the first turns wait until they all
    // have asked (at most the gathering time after the first one asked), so
    // that the turns go by priority from the start rather than to whichever
    // tasks came first.
    explicit PoolLimit(int limit, int expected = 0,
                       std::chrono::milliseconds gathering = std::chrono::milliseconds(25));
    PoolLimit(const PoolLimit &) = delete;
    PoolLimit &operator=(const PoolLimit &) = delete;

    // Held from construction to destruction; a null limit holds nothing.
    // Waiting never takes anything a holder needs: holders wait for no one,
    // so every waiter gets its turn as holders finish, and a holder that
    // throws still lets the next one in. A free turn goes to the waiter with
    // the highest priority, the first to come among equals.
    class Hold
    {
    public:
        explicit Hold(PoolLimit *limit, double priority = 0.0);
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
    // Tasks waiting for a turn now.
    int waitingCount() const;

private:
    struct Waiter
    {
        double priority;
        unsigned long ticket;
    };

    void acquire(double priority);
    void release();
    // Whether the turns may go out: every expected task has asked, or the
    // gathering time is over. Under the mutex.
    bool gathered(std::chrono::steady_clock::time_point now) const;
    // The ticket of the waiter that the next free turn goes to. Under the
    // mutex, with at least one waiter.
    unsigned long nextInLine() const;

    const int maximum;
    const int expected;
    const std::chrono::milliseconds gathering;
    int holders = 0;
    int asked = 0;
    std::chrono::steady_clock::time_point firstAsked;
    std::vector<Waiter> waiting;
    unsigned long nextTicket = 0;
    mutable std::mutex mutex;
    std::condition_variable freed;
};
