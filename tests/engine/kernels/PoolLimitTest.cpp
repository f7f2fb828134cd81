// The pool limit: never more holders than the limit, a holder that throws
// lets the next in, and waiting tasks lend their pool slots to the holders'
// row stripes instead of keeping every core of a full pool waiting.
#include "engine/kernels/PoolLimit.h"
#include "engine/kernels/RowStripes.h"

#include "KernelTestSupport.h"

#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

TEST(PoolLimit, BoundsHoldersInAFullPoolAndLendsTheWaitingSlots)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int poolThreads = std::max(1, pool->maxThreadCount());
    for (const int limit : {1, 2}) {
        // One task per pool thread: none leaves the pool before the first
        // holder is done, so only a lent slot can help it.
        const int tasks = std::max(2, poolThreads);
        PoolLimit poolLimit(limit);
        std::atomic<int> holders{0};
        std::atomic<int> mostHolders{0};
        std::atomic<int> finished{0};
        std::atomic<int> firstHolder{-1};
        std::mutex lock;
        std::vector<std::set<std::thread::id>> stripeThreads(static_cast<std::size_t>(tasks));
        std::vector<int> ids(static_cast<std::size_t>(tasks));
        for (int i = 0; i < tasks; ++i)
            ids[std::size_t(i)] = i;
        QFuture<void> all = QtConcurrent::map(ids, [&](int id) {
            try {
                PoolLimit::Hold hold(&poolLimit);
                int none = -1;
                firstHolder.compare_exchange_strong(none, id);
                const int now = ++holders;
                int most = mostHolders.load();
                while (now > most && !mostHolders.compare_exchange_weak(most, now)) {
                }
                runRowStripes(Rect(0, 0, 1, 400), 1, [&](const Rect &) {
                    std::this_thread::sleep_for(std::chrono::microseconds(200));
                    std::lock_guard<std::mutex> guard(lock);
                    stripeThreads[std::size_t(id)].insert(std::this_thread::get_id());
                });
                --holders;
                if (id % 3 == 0)
                    throw std::runtime_error("failed inside the limit");
            } catch (const std::runtime_error &) {
            }
            ++finished;
        });
        const auto start = std::chrono::steady_clock::now();
        while (!all.isFinished() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(all.isFinished()) << "the limit deadlocked the pool at " << limit;
        EXPECT_EQ(finished.load(), tasks);
        EXPECT_LE(mostHolders.load(), limit);
        EXPECT_EQ(pool->maxThreadCount(), poolThreads);
        if (poolThreads > limit) {
            ASSERT_GE(firstHolder.load(), 0);
            EXPECT_GT(stripeThreads[std::size_t(firstHolder.load())].size(), 1u)
                << "waiting tasks kept their pool slots at " << limit;
        }
    }
}

// Tasks that queue for one lock (the first band making the tile's luminance,
// the others waiting for it) lend their slots too: the lock holder's stripes
// reach the waiters' cores, and every waiter gets the lock in turn.
TEST(PoolLimit, TasksWaitingForALockLendTheirSlots)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int poolThreads = std::max(1, pool->maxThreadCount());
    const int tasks = std::max(2, poolThreads);
    std::mutex shared;
    std::atomic<int> inside{0};
    std::atomic<int> overlapped{0};
    std::atomic<int> firstHolder{-1};
    std::mutex record;
    std::vector<std::set<std::thread::id>> stripeThreads(static_cast<std::size_t>(tasks));
    std::vector<int> ids(static_cast<std::size_t>(tasks));
    for (int i = 0; i < tasks; ++i)
        ids[std::size_t(i)] = i;
    QFuture<void> all = QtConcurrent::map(ids, [&](int id) {
        const std::unique_lock<std::mutex> lock = lockLendingPoolSlot(shared);
        if (++inside > 1)
            ++overlapped;
        int none = -1;
        firstHolder.compare_exchange_strong(none, id);
        runRowStripes(Rect(0, 0, 1, id == firstHolder.load() ? 400 : 4), 1, [&](const Rect &) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            std::lock_guard<std::mutex> guard(record);
            stripeThreads[std::size_t(id)].insert(std::this_thread::get_id());
        });
        --inside;
    });
    const auto start = std::chrono::steady_clock::now();
    while (!all.isFinished() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(all.isFinished()) << "waiting for the lock deadlocked the pool";
    EXPECT_EQ(overlapped.load(), 0);
    EXPECT_EQ(pool->maxThreadCount(), poolThreads);
    if (poolThreads > 1) {
        ASSERT_GE(firstHolder.load(), 0);
        EXPECT_GT(stripeThreads[std::size_t(firstHolder.load())].size(), 1u) << "the waiting tasks kept their slots";
    }
}
