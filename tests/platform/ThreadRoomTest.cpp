#include "platform/ThreadRoom.h"

#include <QDir>

#include <gtest/gtest.h>

namespace {

int threadsOfThisProcess()
{
    return int(QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot).size());
}

} // namespace

// The try's threads run at once (each waits for the last) and are gone when
// it returns: they would otherwise count against the very limit tried.
TEST(ThreadRoom, TheThreadsOfATryRunAtOnceAndAreGoneWhenItReturns)
{
    const int before = threadsOfThisProcess();
    const ThreadRoom room = threadRoom(40);
    EXPECT_EQ(room.started, 40);
    EXPECT_EQ(room.error, 0);
    EXPECT_EQ(threadsOfThisProcess(), before);
}
