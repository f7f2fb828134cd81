// Telling a running process from one that ended, also when its id returns.
#include "platform/ProcessIdentity.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

TEST(ProcessIdentity, ThisProcessRuns)
{
    const ProcessIdentity self = ProcessIdentity::current();
    EXPECT_EQ(self.pid, qint64(::getpid()));
    EXPECT_NE(self.startTime, 0u);
    EXPECT_TRUE(self.isRunning());
    EXPECT_EQ(ProcessIdentity::of(self.pid).startTime, self.startTime);

    // The same id with another start time is another process.
    ProcessIdentity other = self;
    other.startTime += 1;
    EXPECT_FALSE(other.isRunning());
    // Unknown start time: the id alone decides.
    other.startTime = 0;
    EXPECT_TRUE(other.isRunning());

    EXPECT_FALSE(ProcessIdentity().isRunning());
    EXPECT_EQ(ProcessIdentity::of(0).pid, 0);
    EXPECT_EQ(ProcessIdentity::of(-5).pid, 0);
}

TEST(ProcessIdentity, EndedChildrenDoNotRunAsZombiesNorAfterwards)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    const ProcessIdentity identity = ProcessIdentity::of(child);
    // Until it is reaped the child lingers as a zombie; it has ended all
    // the same. WNOWAIT waits for its end and leaves it unreaped.
    siginfo_t info{};
    ASSERT_EQ(::waitid(P_PID, id_t(child), &info, WEXITED | WNOWAIT), 0);
    EXPECT_FALSE(identity.isRunning());
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_FALSE(identity.isRunning());
    EXPECT_EQ(ProcessIdentity::of(child).pid, 0);
}
