// The end of a process past a global pool that cannot settle: a pool whose
// work is done lets the process go on; one holding work for a thread the
// system refused ends the process with the run's exit code instead of
// letting the application object wait for it for ever.
#include "ThreadRefusal.h"
#include "platform/ThreadPoolEnd.h"

#include <QRunnable>
#include <QThreadPool>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

#include <unistd.h>

// Also without a global pool, as after an application object of an
// earlier test went.
TEST(ThreadPoolEnd, APoolWhoseWorkIsDoneLetsTheProcessGoOn)
{
    std::atomic<int> ran{0};
    QThreadPool *pool = QThreadPool::globalInstance();
    if (pool)
        for (int i = 0; i < 4; ++i)
            pool->start([&ran] { ++ran; });
    endProcessIfPoolStuck(std::chrono::milliseconds(60000));
    EXPECT_EQ(ran.load(), pool ? 4 : 0);
}

namespace {

[[noreturn]] void endWithAPoolThreadThatNeverStarted()
{
    threadrefusal::watchdog(60);
    if (!threadrefusal::limitToProcesses(1)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    // Qt's pool takes the work for a thread the system refuses, and counts
    // that thread as busy for good.
    QThreadPool::globalInstance()->start([] {});
    setExitCodeIfPoolStuck(7);
    endProcessIfPoolStuck(std::chrono::milliseconds(200));
    std::fprintf(stderr, "the process went on\n");
    ::_exit(0);
}

} // namespace

TEST(ThreadPoolEnd, APoolHoldingWorkForARefusedThreadEndsTheProcessWithTheRunsCode)
{
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(endWithAPoolThreadThatNeverStarted(), ::testing::ExitedWithCode(7), "");
}
