// The program's own background threads: every index of a batch once, on the
// threads there are; threads the system refuses counted with its reason and
// never waited for; threads once started kept; work no thread has begun
// withdrawn at once, and a caller that waits only for work under way.
#include "image/WorkThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace {

// Starts threads as std::thread does while *allowed says so, then refuses
// them as the system does when a user may have no more processes.
WorkThreads::Starter refusingBeyond(std::shared_ptr<std::atomic<int>> allowed)
{
    return [allowed](std::function<void()> body) {
        if (allowed->fetch_sub(1) <= 0)
            throw std::system_error(EAGAIN, std::generic_category());
        return std::thread(std::move(body));
    };
}

WorkThreads::Starter refusingAfter(int allowed)
{
    return refusingBeyond(std::make_shared<std::atomic<int>>(allowed));
}

// Holds the indices that enter it until opened.
class Gate
{
public:
    void pass()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        ++m_entered;
        m_changed.notify_all();
        m_changed.wait(lock, [this] { return m_open; });
    }
    void open()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_open = true;
        m_changed.notify_all();
    }
    // Waits until count indices have entered.
    void awaitEntered(int count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_changed.wait(lock, [&] { return m_entered >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    int m_entered = 0;
    bool m_open = false;
};

// Which thread ran each index, and how often it ran.
struct Runs
{
    explicit Runs(int n) : ranOn(std::size_t(n)), times(std::size_t(n))
    {
        for (auto &t : times)
            t.store(0);
    }
    std::function<void(int)> work()
    {
        return [this](int i) {
            ranOn[std::size_t(i)] = std::this_thread::get_id();
            ++times[std::size_t(i)];
        };
    }
    void expectEachOnce() const
    {
        for (std::size_t i = 0; i < times.size(); ++i)
            EXPECT_EQ(times[i].load(), 1) << "index " << i;
    }
    std::set<std::thread::id> threads() const { return {ranOn.begin(), ranOn.end()}; }

    std::vector<std::thread::id> ranOn;
    std::vector<std::atomic<int>> times;
};

} // namespace

// A batch handed out runs each index once on the set's threads; the end is
// told once, and only after every index has returned.
TEST(WorkThreads, ABatchRunsEveryIndexOnceAndEndsOnceAllHaveReturned)
{
    WorkThreads threads(3);
    EXPECT_EQ(threads.count(), 0) << "none before the first use";
    for (const int n : {1, 5, 300}) {
        SCOPED_TRACE(n);
        Runs runs(n);
        std::atomic<int> ends{0};
        const auto batch = threads.start(n, runs.work(), [&] { ++ends; });
        ASSERT_TRUE(batch);
        batch->wait();
        EXPECT_TRUE(batch->finished());
        EXPECT_EQ(ends.load(), 1);
        runs.expectEachOnce();
        EXPECT_EQ(runs.threads().count(std::this_thread::get_id()), 0u);
    }
    EXPECT_EQ(threads.count(), 3);
    EXPECT_TRUE(threads.failure().isEmpty());

    // Indices held at a gate: not finished while one of them is under way.
    Gate gate;
    std::atomic<int> ends{0};
    const auto held = threads.start(2, [&](int) { gate.pass(); }, [&] { ++ends; });
    ASSERT_TRUE(held);
    gate.awaitEntered(2);
    EXPECT_FALSE(held->finished());
    EXPECT_FALSE(held->waitFor(std::chrono::milliseconds(10)));
    EXPECT_EQ(ends.load(), 0);
    gate.open();
    held->wait();
    EXPECT_EQ(ends.load(), 1);

    // Nothing to do ends at once.
    const auto empty = threads.start(0, [](int) { FAIL() << "no index to run"; }, [&] { ++ends; });
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->finished());
    EXPECT_EQ(ends.load(), 2);
}

// The system refuses threads: the set runs on those that started, says why
// it has no more, hands out nothing when it has none (the caller's run()
// then does the work itself), and never waits for a thread that did not
// start.
TEST(WorkThreads, ThreadsTheSystemRefusesAreNamedAndTheWorkRunsOnThoseThereAre)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(EAGAIN));
    const struct {
        int wanted;
        int allowed;
    } cases[] = {{4, 0}, {4, 1}, {4, 3}, {2, 2}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.wanted << " wanted, " << c.allowed << " allowed");
        WorkThreads threads(c.wanted, refusingAfter(c.allowed));
        EXPECT_EQ(threads.grow(), std::min(c.wanted, c.allowed));
        EXPECT_EQ(threads.failure(), c.allowed < c.wanted ? reason : QString());

        Runs handed(40);
        const auto batch = threads.start(40, handed.work());
        if (threads.count() == 0) {
            EXPECT_FALSE(batch) << "handed to no thread, it would never run";
        } else {
            ASSERT_TRUE(batch);
            batch->wait();
            handed.expectEachOnce();
            EXPECT_LE(int(handed.threads().size()), threads.count());
        }

        Runs waited(40);
        threads.run(40, waited.work());
        waited.expectEachOnce();
        if (threads.count() == 0)
            EXPECT_EQ(waited.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
    }
}

// Threads that run stay: when the system refuses every later start (a limit
// lowered after the start, or another process taking what was left), the
// work still runs on them, and each use tries again for the missing ones.
TEST(WorkThreads, ThreadsOnceStartedStayWhenLaterStartsAreRefused)
{
    const auto allowed = std::make_shared<std::atomic<int>>(2);
    WorkThreads threads(4, refusingBeyond(allowed));
    EXPECT_EQ(threads.grow(), 2);
    for (int round = 0; round < 3; ++round) {
        Runs runs(50);
        const auto batch = threads.start(50, runs.work());
        ASSERT_TRUE(batch);
        batch->wait();
        runs.expectEachOnce();
        EXPECT_EQ(threads.count(), 2);
    }
    // Room again: the next use takes the missing threads.
    allowed->store(2);
    Runs runs(50);
    threads.run(50, runs.work());
    runs.expectEachOnce();
    EXPECT_EQ(threads.count(), 4);
}

// Cancel withdraws what no thread has begun: a batch queued behind busy
// threads ends at once without running an index, and one under way ends as
// soon as its indices that have begun return.
TEST(WorkThreads, CancelWithdrawsWhatNoThreadHasBegun)
{
    WorkThreads threads(1);
    Gate gate;
    std::atomic<int> heldRuns{0};
    std::atomic<int> heldEnds{0};
    const auto held = threads.start(
        5,
        [&](int) {
            ++heldRuns;
            gate.pass();
        },
        [&] { ++heldEnds; });
    ASSERT_TRUE(held);
    gate.awaitEntered(1);

    std::atomic<int> queuedRuns{0};
    std::thread::id endedOn;
    const auto queued = threads.start(
        3, [&](int) { ++queuedRuns; }, [&] { endedOn = std::this_thread::get_id(); });
    ASSERT_TRUE(queued);
    EXPECT_FALSE(queued->finished());
    queued->cancel();
    EXPECT_TRUE(queued->finished()) << "nothing of it had begun";
    EXPECT_TRUE(queued->cancelled());
    EXPECT_EQ(endedOn, std::this_thread::get_id());

    held->cancel();
    EXPECT_FALSE(held->finished()) << "its first index is under way";
    gate.open();
    held->wait();
    EXPECT_EQ(heldRuns.load(), 1) << "the four not begun were withdrawn";
    EXPECT_EQ(heldEnds.load(), 1);
    EXPECT_EQ(queuedRuns.load(), 0);

    // The set goes on with the next batch.
    Runs runs(10);
    threads.run(10, runs.work());
    runs.expectEachOnce();
}

// The caller of run() waits only for indices a thread has begun: with every
// thread of the set busy elsewhere it does the whole batch itself.
TEST(WorkThreads, RunWaitsOnlyForWhatAThreadHasBegun)
{
    WorkThreads threads(2);
    Gate gate;
    const auto busy = threads.start(2, [&](int) { gate.pass(); });
    ASSERT_TRUE(busy);
    gate.awaitEntered(2);
    Runs runs(20);
    threads.run(20, runs.work());
    runs.expectEachOnce();
    EXPECT_EQ(runs.threads(), std::set<std::thread::id>{std::this_thread::get_id()});
    gate.open();
    busy->wait();
}

// An index that throws ends alone: the others run, and run() throws the
// first exception once all have ended.
TEST(WorkThreads, RunThrowsAnIndexsExceptionOnceEveryIndexHasEnded)
{
    WorkThreads threads(3);
    Runs runs(30);
    const std::function<void(int)> count = runs.work();
    EXPECT_THROW(threads.run(30,
                             [&](int i) {
                                 count(i);
                                 if (i == 7)
                                     throw std::runtime_error("index 7");
                             }),
                 std::runtime_error);
    runs.expectEachOnce();
}

// A set that goes withdraws its queued work and waits for the work under
// way, whose end it tells.
TEST(WorkThreads, ASetThatGoesWithdrawsQueuedWorkAndWaitsForWorkUnderWay)
{
    Gate gate;
    std::atomic<int> runs{0};
    std::shared_ptr<WorkThreads::Batch> held, queued;
    std::thread opener;
    {
        WorkThreads threads(1);
        held = threads.start(1, [&](int) {
            ++runs;
            gate.pass();
        });
        ASSERT_TRUE(held);
        gate.awaitEntered(1);
        queued = threads.start(4, [&](int) { ++runs; });
        ASSERT_TRUE(queued);
        // The held index returns only once the going set has withdrawn the
        // queued batch (which ends it, nothing of it having begun).
        opener = std::thread([&] {
            queued->wait();
            gate.open();
        });
    }
    opener.join();
    EXPECT_TRUE(held->finished());
    EXPECT_TRUE(queued->finished());
    EXPECT_EQ(runs.load(), 1);
}
