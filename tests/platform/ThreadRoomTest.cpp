#include "platform/ThreadRoom.h"
#include "ThreadRefusal.h"
#include "Patience.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

// A try in a process of a user allowed 6 processes and threads in all: the
// process's own thread and 5 more. Tried threads that ran one after the
// other would all start; the try holds them all at once.
[[noreturn]] void tryTenThreadsAsAUserAllowedSix()
{
    threadrefusal::watchdog(60);
    if (!threadrefusal::limitToProcesses(6)) {
        std::fprintf(stderr, "the process could not be limited\n");
        ::_exit(3);
    }
    const ThreadRoom room = threadRoom(10);
    std::fprintf(stderr, "started %d, refused %s\n", room.started, room.error == EAGAIN ? "EAGAIN" : "otherwise");
    ::_exit(0);
}

} // namespace

// The try's threads are gone once it returns: they would otherwise count
// against the very limit tried.
TEST(ThreadRoom, TheThreadsOfATryAreGoneWhenItReturns)
{
    const int before = threadsOfThisProcess();
    const ThreadRoom room = threadRoom(40);
    EXPECT_EQ(room.started, 40);
    EXPECT_EQ(room.error, 0);
    // A joined thread may still be listed for a moment while the system
    // reaps it.
    QElapsedTimer clock;
    clock.start();
    while (threadsOfThisProcess() != before && clock.elapsed() < patient(10000))
        QThread::yieldCurrentThread();
    EXPECT_EQ(threadsOfThisProcess(), before);
}

TEST(ThreadRoom, TheThreadsOfATryRunAtOnceAndTheFirstRefusalIsTold)
{
    const QString unavailable = threadrefusal::unavailable();
    if (!unavailable.isEmpty())
        GTEST_SKIP() << unavailable.toStdString();
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(tryTenThreadsAsAUserAllowedSix(), ::testing::ExitedWithCode(0), "started 5, refused EAGAIN");
}
