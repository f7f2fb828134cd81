// The pool limit: never more holders than the limit, a holder that throws
// lets the next in, and waiting tasks lend their pool slots to the holders'
// row stripes instead of keeping every core of a full pool waiting; the
// same for tasks queueing for one lock.
#include "engine/kernels/PoolLimit.h"
#include "engine/kernels/RowStripes.h"

#include "KernelTestSupport.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

int poolThreads()
{
    return std::max(1, QThreadPool::globalInstance()->maxThreadCount());
}

// A pool of four threads for the case, whatever the machine's core count,
// so that a lent slot has somewhere to go even on one or two cores.
class FourThreadPool
{
public:
    FourThreadPool() : before(QThreadPool::globalInstance()->maxThreadCount())
    {
        QThreadPool::globalInstance()->setMaxThreadCount(4);
    }
    ~FourThreadPool() { QThreadPool::globalInstance()->setMaxThreadCount(before); }
    FourThreadPool(const FourThreadPool &) = delete;
    FourThreadPool &operator=(const FourThreadPool &) = delete;

private:
    const int before;
};

// Runs task(id) for ids 0 to count - 1 on the global pool at once and waits
// up to a minute; false when they have not all returned by then, which
// means the pool deadlocked. With one task per pool thread none leaves the
// pool before the first one is done, so only a lent slot can help that one.
bool runAtOnce(int count, const std::function<void(int)> &task)
{
    std::vector<int> ids(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ids[std::size_t(i)] = i;
    QFuture<void> all = QtConcurrent::map(ids, task);
    const auto start = std::chrono::steady_clock::now();
    while (!all.isFinished() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return all.isFinished();
}

// Each task's row stripes and the threads that ran them. A task that waits
// for help first waits until no more than activeAtMost pool threads are
// active (the waiting tasks have lent their slots), then its first stripe
// waits until another thread has run one of its stripes (or, with
// anyHelped, one of any task's: with two holders the lent slots may go to
// the other's stripes), so that free threads join however loaded the
// machine is. Either wait gives up after half a minute; a task that no
// other thread helps then runs alone.
class StripeThreads
{
public:
    explicit StripeThreads(int tasks) : threads(static_cast<std::size_t>(tasks)) {}

    void run(int id, int stripes, int activeAtMost = -1, bool anyHelped = false)
    {
        const bool waitForHelp = activeAtMost >= 0;
        const auto start = std::chrono::steady_clock::now();
        while (waitForHelp && QThreadPool::globalInstance()->activeThreadCount() > activeAtMost &&
               std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        runRowStripes(Rect(0, 0, 1, stripes), 1, [&](const Rect &) {
            std::unique_lock<std::mutex> guard(lock);
            std::set<std::thread::id> &ran = threads[std::size_t(id)];
            const bool first = ran.empty();
            ran.insert(std::this_thread::get_id());
            joined.notify_all();
            if (first && waitForHelp)
                joined.wait_for(guard, std::chrono::seconds(30),
                                [&] { return ran.size() > 1 || (anyHelped && helpedLocked()); });
        });
    }

    std::size_t count(int id) const { return threads[std::size_t(id)].size(); }
    // Whether any task's stripes ran on more than one thread.
    bool helped()
    {
        std::lock_guard<std::mutex> guard(lock);
        return helpedLocked();
    }

private:
    bool helpedLocked() const
    {
        return std::any_of(threads.begin(), threads.end(), [](const std::set<std::thread::id> &t) { return t.size() > 1; });
    }

    std::mutex lock;
    std::condition_variable joined;
    std::vector<std::set<std::thread::id>> threads;
};

} // namespace

TEST(PoolLimit, BoundsHoldersInAFullPoolAndLendsTheWaitingSlots)
{
    const FourThreadPool pool;
    const int threads = poolThreads();
    const int tasks = std::max(2, threads);
    for (const int limit : {1, 2}) {
        PoolLimit poolLimit(limit);
        std::atomic<int> holders{0};
        std::atomic<int> mostHolders{0};
        std::atomic<int> finished{0};
        std::atomic<int> firstHolder{-1};
        StripeThreads stripes(tasks);
        const bool returned = runAtOnce(tasks, [&](int id) {
            try {
                PoolLimit::Hold hold(&poolLimit);
                int none = -1;
                firstHolder.compare_exchange_strong(none, id);
                const int now = ++holders;
                int most = mostHolders.load();
                while (now > most && !mostHolders.compare_exchange_weak(most, now)) {
                }
                stripes.run(id, 400, id == firstHolder.load() ? limit : -1, true);
                --holders;
                if (id % 3 == 0)
                    throw std::runtime_error("failed inside the limit");
            } catch (const std::runtime_error &) {
            }
            ++finished;
        });
        ASSERT_TRUE(returned) << "the limit deadlocked the pool at " << limit;
        EXPECT_EQ(finished.load(), tasks);
        EXPECT_LE(mostHolders.load(), limit);
        EXPECT_EQ(poolThreads(), threads);
        ASSERT_GE(firstHolder.load(), 0);
        // The slots the waiting tasks lent ran some holder's stripes.
        EXPECT_TRUE(stripes.helped()) << "waiting tasks kept their pool slots at " << limit;
    }
}

// Tasks that queue for one lock (the first band making the tile's luminance,
// the others waiting for it) lend their slots too: the lock holder's stripes
// reach the waiters' cores, and every waiter gets the lock in turn.
TEST(PoolLimit, TasksWaitingForALockLendTheirSlots)
{
    const FourThreadPool pool;
    const int threads = poolThreads();
    const int tasks = std::max(2, threads);
    std::mutex shared;
    std::atomic<int> inside{0};
    std::atomic<int> overlapped{0};
    std::atomic<int> firstHolder{-1};
    StripeThreads stripes(tasks);
    const bool returned = runAtOnce(tasks, [&](int id) {
        const std::unique_lock<std::mutex> lock = lockLendingPoolSlot(shared);
        if (++inside > 1)
            ++overlapped;
        int none = -1;
        firstHolder.compare_exchange_strong(none, id);
        stripes.run(id, id == firstHolder.load() ? 400 : 4, id == firstHolder.load() ? 1 : -1);
        --inside;
    });
    ASSERT_TRUE(returned) << "waiting for the lock deadlocked the pool";
    EXPECT_EQ(overlapped.load(), 0);
    EXPECT_EQ(poolThreads(), threads);
    ASSERT_GE(firstHolder.load(), 0);
    EXPECT_GT(stripes.count(firstHolder.load()), 1u) << "the waiting tasks kept their slots";
}

// A holder that lets go early (a band whose mesh has shrunk to what it draws)
// lets the next task in while it is still running, and its scope's end then
// gives nothing back twice: the limit still holds for the tasks after it.
TEST(PoolLimit, AnEarlyReleaseLetsTheNextTaskInOnce)
{
    PoolLimit limit(1);
    std::atomic<bool> secondInside{false};
    std::atomic<bool> thirdInside{false};
    std::atomic<bool> secondDone{false};
    std::thread second;
    std::thread third;
    {
        PoolLimit::Hold first(&limit);
        second = std::thread([&] {
            PoolLimit::Hold hold(&limit);
            secondInside = true;
            while (!thirdInside && !secondDone)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_FALSE(secondInside.load()) << "the limit let a second holder in";
        first.release();
        const auto start = std::chrono::steady_clock::now();
        while (!secondInside && std::chrono::steady_clock::now() - start < std::chrono::seconds(30))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(secondInside.load()) << "the early release let no one in";
        first.release();
    }
    // The first holder's scope has ended; the second still holds the only turn.
    third = std::thread([&] {
        PoolLimit::Hold hold(&limit);
        thirdInside = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(thirdInside.load()) << "the holder's scope gave its turn back a second time";
    secondDone = true;
    second.join();
    third.join();
    EXPECT_TRUE(thirdInside.load());
}

namespace {

// Threads that each wait for a turn of limit with their own priority, one
// after the other (each already waiting before the next starts, when no
// turn is free), and the order in which they got their turns.
class Queue
{
public:
    explicit Queue(PoolLimit &limit) : limit(limit) {}
    ~Queue()
    {
        for (std::thread &t : threads)
            t.join();
    }

    void add(double priority)
    {
        const int before = limit.waitingCount();
        threads.emplace_back([this, priority] {
            PoolLimit::Hold hold(&limit, priority);
            std::lock_guard<std::mutex> guard(lock);
            order.push_back(priority);
        });
        const auto start = std::chrono::steady_clock::now();
        while (limit.waitingCount() == before && std::chrono::steady_clock::now() - start < std::chrono::seconds(10))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

    void join()
    {
        for (std::thread &t : threads)
            t.join();
        threads.clear();
    }

    std::vector<double> turns()
    {
        std::lock_guard<std::mutex> guard(lock);
        return order;
    }

private:
    PoolLimit &limit;
    std::vector<std::thread> threads;
    std::mutex lock;
    std::vector<double> order;
};

} // namespace

// A turn that comes free goes to the waiter with the highest priority, the
// first to come among equals; the turns of a limit that knows how many
// tasks will come wait for all of them (the highest first from the start),
// or for the gathering time when one never comes.
TEST(PoolLimit, TurnsGoByPriorityOnceTheExpectedTasksHaveAsked)
{
    {
        PoolLimit limit(1);
        Queue queue(limit);
        {
            PoolLimit::Hold first(&limit, 0.0);
            for (const double p : {1.0, 3.0, 2.0, 3.0, -1.0})
                queue.add(p);
            EXPECT_TRUE(queue.turns().empty());
        }
        queue.join();
        EXPECT_EQ(queue.turns(), (std::vector<double>{3.0, 3.0, 2.0, 1.0, -1.0}));
    }
    {
        // Four tasks expected, one turn: none goes before the fourth asks,
        // then the highest first.
        PoolLimit limit(1, 4, std::chrono::seconds(60));
        Queue queue(limit);
        for (const double p : {1.0, 4.0, 2.0})
            queue.add(p);
        EXPECT_TRUE(queue.turns().empty()) << "turns went out before every expected task had asked";
        queue.add(3.0);
        queue.join();
        EXPECT_EQ(queue.turns(), (std::vector<double>{4.0, 3.0, 2.0, 1.0}));
    }
    {
        // Three expected, two come: they go once the gathering time is over.
        PoolLimit limit(1, 3, std::chrono::milliseconds(500));
        Queue queue(limit);
        const auto start = std::chrono::steady_clock::now();
        queue.add(1.0);
        queue.add(2.0);
        queue.join();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
        EXPECT_EQ(queue.turns(), (std::vector<double>{2.0, 1.0}));
    }
}
