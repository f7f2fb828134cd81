// Row stripes: every row once, from idle pool threads too; exceptions back
// as thrown; progress from the calling thread; no deadlock when called from
// the tasks that fill the pool.
#include "engine/kernels/RowStripes.h"

#include "KernelTestSupport.h"
#include "ThreadRefusal.h"

#include <QCoreApplication>
#include <QThreadPool>
#include <QtConcurrent>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include <unistd.h>

TEST(RowStripes, CoverEveryRowOnceInStripesOfTheGivenHeight)
{
    const struct {
        Rect area;
        int rows;
    } cases[] = {{Rect(-3, -10, 7, 90), 16}, {Rect(0, 5, 1, 6), 64}, {Rect(2, 0, 9, 64), 64}, {Rect(0, 0, 4, 7), 0}};
    for (const auto &c : cases) {
        std::mutex lock;
        std::vector<Rect> seen;
        runRowStripes(c.area, c.rows, [&](const Rect &stripe) {
            std::lock_guard<std::mutex> guard(lock);
            seen.push_back(stripe);
        });
        std::sort(seen.begin(), seen.end(), [](const Rect &a, const Rect &b) { return a.top < b.top; });
        int next = c.area.top;
        for (const Rect &s : seen) {
            EXPECT_EQ(s.top, next);
            EXPECT_EQ(s.left, c.area.left);
            EXPECT_EQ(s.right, c.area.right);
            EXPECT_LE(s.height(), std::max(1, c.rows));
            EXPECT_TRUE(s.bottom == c.area.bottom || s.height() == std::max(1, c.rows));
            next = s.bottom;
        }
        EXPECT_EQ(next, c.area.bottom);
    }
    int calls = 0;
    runRowStripes(Rect(0, 0, 5, 0), 8, [&](const Rect &) { ++calls; });
    EXPECT_EQ(calls, 0);
}

// The first exception comes back with its own type; stripes not yet begun
// are skipped.
TEST(RowStripes, RethrowsWhatAStripeThrew)
{
    std::atomic<int> ran{0};
    EXPECT_THROW(runRowStripes(Rect(0, 0, 10, 200), 1,
                               [&](const Rect &stripe) {
                                   ++ran;
                                   if (stripe.top == 0)
                                       throw RenderAbortException();
                                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
                               }),
                 RenderAbortException);
    EXPECT_LT(ran.load(), 200);
    EXPECT_THROW(runRowStripes(Rect(0, 0, 10, 1), 4, [](const Rect &) { throw std::bad_alloc(); }), std::bad_alloc);
}

TEST(RowStripes, ReportsProgressFromTheCallingThreadOnly)
{
    RecordingSink sink;
    const std::thread::id caller = std::this_thread::get_id();
    std::atomic<bool> otherThread{false};
    struct CheckingSink : ProgressUpdateSink
    {
        RecordingSink *inner;
        std::thread::id caller;
        std::atomic<bool> *otherThread;
        void update(double f) override
        {
            if (std::this_thread::get_id() != caller)
                otherThread->store(true);
            inner->update(f);
        }
    } checking;
    checking.inner = &sink;
    checking.caller = caller;
    checking.otherThread = &otherThread;
    runRowStripes(
        Rect(0, 0, 3, 200), 2, [](const Rect &) { std::this_thread::sleep_for(std::chrono::microseconds(200)); },
        &checking);
    EXPECT_FALSE(otherThread.load());
    ASSERT_FALSE(sink.values.empty());
    EXPECT_DOUBLE_EQ(sink.values.back(), 1.0);
    for (double f : sink.values) {
        EXPECT_GE(f, 0.0);
        EXPECT_LE(f, 1.0);
    }
}

// Every pool thread runs a task that itself runs stripes: the calls must
// finish (a blocking QtConcurrent call would wait forever here), and idle
// threads help once tasks are done.
TEST(RowStripes, FinishWhenCalledFromEveryThreadOfAFullPool)
{
    QThreadPool *pool = QThreadPool::globalInstance();
    const int tasks = 2 * std::max(2, pool->maxThreadCount());
    std::vector<int> rowsDone(std::size_t(tasks), 0);
    std::mutex lock;
    std::vector<int> ids(static_cast<std::size_t>(tasks));
    for (int i = 0; i < tasks; ++i)
        ids[std::size_t(i)] = i;
    QFuture<void> all = QtConcurrent::map(ids, [&](int id) {
        // Later tasks are short, so that threads fall idle while earlier
        // ones still have stripes.
        const int rows = id < tasks / 2 ? 400 : 4;
        runRowStripes(Rect(0, 0, 1, rows), 1, [&](const Rect &stripe) {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            std::lock_guard<std::mutex> guard(lock);
            rowsDone[std::size_t(id)] += stripe.height();
        });
    });
    const auto start = std::chrono::steady_clock::now();
    while (!all.isFinished() && std::chrono::steady_clock::now() - start < std::chrono::seconds(60))
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(all.isFinished()) << "row stripes deadlocked inside the pool";
    for (int i = 0; i < tasks; ++i)
        EXPECT_EQ(rowsDone[std::size_t(i)], i < tasks / 2 ? 400 : 4) << i;
}

namespace {

// 64 chunks run: whether each ran once, and all on the calling thread.
struct ChunksRun
{
    bool everyChunkOnce = false;
    bool onTheCaller = false;
};

ChunksRun runEveryChunk()
{
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<int> runs(64, 0);
    bool elsewhere = false;
    runChunks(int(runs.size()), [&](int i) {
        ++runs[std::size_t(i)];
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    });
    return {std::all_of(runs.cbegin(), runs.cend(), [](int n) { return n == 1; }), !elsewhere};
}

} // namespace

// Once an application object has been destroyed Qt hands out no global pool
// until another is made (a tool's save at the end of main, a test after one
// that made its own application): the caller does every chunk itself.
namespace {

[[noreturn]] void runChunksAfterTheApplication()
{
    {
        int argc = 1;
        char name[] = "test_kernels";
        char *argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
    }
    const bool noPool = QThreadPool::globalInstance() == nullptr;
    const ChunksRun run = runEveryChunk();
    std::fprintf(stderr, "no pool %d, every chunk once %d, on the caller %d\n", int(noPool), int(run.everyChunkOnce),
                 int(run.onTheCaller));
    std::exit(noPool && run.everyChunkOnce && run.onTheCaller ? 0 : 1);
}

} // namespace

// The missing pool is the process's state for good, so it is made in a
// process of its own.
TEST(RowStripes, RunOnTheCallingThreadWhenThereIsNoGlobalPool)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(runChunksAfterTheApplication(), ::testing::ExitedWithCode(0),
                "no pool 1, every chunk once 1, on the caller 1");
}

// A process that the system refuses every further thread (a user limited
// to a few processes): Qt's global pool takes the helpers it is offered
// without noticing that their threads never start, so none of them ever
// begins. The caller does every chunk itself and never waits for them.
namespace {

[[noreturn]] void runChunksWithoutThreads()
{
    threadrefusal::watchdog(60);
    if (!threadrefusal::limitToProcesses(1)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    const ChunksRun run = runEveryChunk();
    std::fprintf(stderr, "every chunk once %d, on the caller %d\n", int(run.everyChunkOnce), int(run.onTheCaller));
    // Not through exit: the pool would wait at the end for the threads
    // that never started.
    ::_exit(run.everyChunkOnce && run.onTheCaller ? 0 : 1);
}

} // namespace

TEST(RowStripes, HelpersWhoseThreadsTheSystemRefusesAreNotWaitedFor)
{
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(runChunksWithoutThreads(), ::testing::ExitedWithCode(0), "every chunk once 1, on the caller 1");
}
