// The final render's own threads: every index of a batch once, the batch
// finished only when every index has returned, and threads the system
// refuses named with its reason, the batch then run by those there are.
#include "engine/pipeline/RenderThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <set>
#include <system_error>
#include <vector>

namespace {

// Starts threads as std::thread does until `allowed` have started, then
// refuses them as the system does when a user may have no more processes.
RenderThreads::Starter refusingAfter(int allowed)
{
    auto started = std::make_shared<int>(0);
    return [started, allowed](std::function<void()> body) {
        if (*started >= allowed)
            throw std::system_error(EAGAIN, std::generic_category());
        ++*started;
        return std::thread(std::move(body));
    };
}

// Runs a batch of n and tells on which threads each index ran.
std::vector<std::thread::id> runBatch(RenderThreads &threads, int n)
{
    std::vector<std::thread::id> ranOn(static_cast<std::size_t>(n));
    std::vector<std::atomic<int>> runs(static_cast<std::size_t>(n));
    for (auto &r : runs)
        r.store(0);
    threads.run(n, [&](int i) {
        ranOn[std::size_t(i)] = std::this_thread::get_id();
        ++runs[std::size_t(i)];
    });
    threads.wait();
    EXPECT_TRUE(threads.finished());
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(runs[std::size_t(i)].load(), 1) << "index " << i;
    return ranOn;
}

} // namespace

TEST(RenderThreads, RunEveryIndexOnceOnTheirOwnThreads)
{
    RenderThreads threads(4);
    EXPECT_EQ(threads.count(), 4);
    EXPECT_TRUE(threads.failure().isEmpty());
    EXPECT_TRUE(threads.finished()); // no batch yet
    // Batch after batch on the same threads, none on the caller's.
    for (const int n : {1, 3, 200, 0, 17}) {
        const std::vector<std::thread::id> ranOn = runBatch(threads, n);
        for (const std::thread::id id : ranOn)
            EXPECT_NE(id, std::this_thread::get_id());
    }
}

// A batch has finished only once its last index has returned, whatever the
// order in which the indices end.
TEST(RenderThreads, FinishOnlyOnceEveryIndexHasReturned)
{
    RenderThreads threads(3);
    std::mutex mutex;
    std::condition_variable changed;
    int begun = 0;
    bool release = false;
    threads.run(3, [&](int) {
        std::unique_lock<std::mutex> lock(mutex);
        ++begun;
        changed.notify_all();
        changed.wait(lock, [&] { return release; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return begun == 3; });
    }
    EXPECT_FALSE(threads.finished());
    EXPECT_FALSE(threads.waitFor(std::chrono::milliseconds(20)));
    {
        std::lock_guard<std::mutex> lock(mutex);
        release = true;
    }
    changed.notify_all();
    threads.wait();
    EXPECT_TRUE(threads.finished());
    EXPECT_TRUE(threads.waitFor(std::chrono::milliseconds(0)));
}

// The system refuses threads: none asked for after the first refusal, the
// reason kept in the system's words, and the batch run by the threads that
// did start, or by the caller when none did.
TEST(RenderThreads, ThreadsTheSystemRefusesAreCountedAndTheirReasonKept)
{
    const QString reason = QString::fromLocal8Bit(std::strerror(EAGAIN));
    const struct {
        int asked;
        int allowed;
    } cases[] = {{4, 0}, {4, 2}, {1, 0}, {3, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked << " asked, " << c.allowed << " allowed");
        RenderThreads threads(c.asked, refusingAfter(c.allowed));
        EXPECT_EQ(threads.count(), std::min(c.asked, c.allowed));
        EXPECT_EQ(threads.failure(), c.allowed < c.asked ? reason : QString());
        const std::vector<std::thread::id> ranOn = runBatch(threads, 9);
        const std::set<std::thread::id> distinct(ranOn.begin(), ranOn.end());
        if (threads.count() == 0)
            EXPECT_EQ(distinct, std::set<std::thread::id>{std::this_thread::get_id()});
        else
            EXPECT_EQ(distinct.count(std::this_thread::get_id()), 0u);
    }
}
