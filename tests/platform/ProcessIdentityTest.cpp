// Telling a running process from one that ended, also when its id returns,
// and a working one from one that waits.
#include "platform/ProcessIdentity.h"

#include "ConditionWait.h"
#include "ProcessState.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/ptrace.h>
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

namespace {

pid_t spinningChild()
{
    const pid_t child = ::fork();
    if (child == 0) {
        // Works until it is killed. The loop reads a volatile, so that no
        // compiler may take it for one without effects and drop it.
        volatile bool working = true;
        while (working) {
        }
        ::_exit(0);
    }
    return child;
}

void endChild(pid_t child)
{
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
}

} // namespace

// Processor time tells a process that works from one that waits for
// something that does not come or was stopped.
TEST(ProcessIdentity, ProcessorTimeGrowsOnlyWhileTheMainThreadWorks)
{
    // Waiting for input that does not come: no time.
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    const pid_t reader = ::fork();
    ASSERT_GE(reader, 0);
    if (reader == 0) {
        char byte;
        ::_exit(::read(pipeEnds[0], &byte, 1) == 1 ? 0 : 1);
    }
    const pid_t spinner = spinningChild();
    ASSERT_GE(spinner, 0);
    const ProcessIdentity blocked = ProcessIdentity::of(reader);
    const ProcessIdentity working = ProcessIdentity::of(spinner);
    ASSERT_TRUE(waitFor([&] { return processStateOf(reader) == 'S'; }));
    const qint64 blockedBefore = blocked.mainThreadProcessorTime();
    const qint64 workingBefore = working.mainThreadProcessorTime();
    ASSERT_GE(blockedBefore, 0);
    ASSERT_GE(workingBefore, 0);
    // The working one's growth shows that time went by.
    EXPECT_TRUE(waitFor([&] { return working.mainThreadProcessorTime() > workingBefore + 50000000; }));
    EXPECT_EQ(blocked.mainThreadProcessorTime(), blockedBefore);

    // Stopped by a signal: not running at all.
    ASSERT_EQ(::kill(spinner, SIGSTOP), 0);
    EXPECT_TRUE(waitFor([&] { return processStateOf(spinner) == 'T'; }));
    EXPECT_EQ(working.mainThreadProcessorTime(), -1);

    ASSERT_EQ(::write(pipeEnds[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(reader, &status, 0), reader);
    EXPECT_EQ(blocked.mainThreadProcessorTime(), -1);
    endChild(spinner);
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

// A process that a signal or a debugger stops is held back, not gone: it
// runs again once continued, and only its end makes it gone.
TEST(ProcessIdentity, AStoppedProcessIsHeldBackNotGone)
{
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        for (;;)
            ::pause();
    }
    const ProcessIdentity identity = ProcessIdentity::of(child);
    EXPECT_EQ(identity.state(), ProcessIdentity::State::Running);
    ASSERT_EQ(::kill(child, SIGSTOP), 0);
    ASSERT_TRUE(waitFor([&] { return processStateOf(child) == 'T'; }));
    EXPECT_EQ(identity.state(), ProcessIdentity::State::Stopped);
    EXPECT_TRUE(identity.isRunning());
    ASSERT_EQ(::kill(child, SIGCONT), 0);
    ASSERT_TRUE(waitFor([&] { return processStateOf(child) == 'S'; }));
    EXPECT_EQ(identity.state(), ProcessIdentity::State::Running);
    endChild(child);
    EXPECT_EQ(identity.state(), ProcessIdentity::State::Gone);

    // Stopped for its debugger (state 't'): this process traces it.
    const pid_t traced = ::fork();
    ASSERT_GE(traced, 0);
    if (traced == 0) {
        ::ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        ::raise(SIGSTOP);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(traced, &status, WUNTRACED), traced);
    ASSERT_TRUE(WIFSTOPPED(status));
    ASSERT_TRUE(waitFor([&] { return processStateOf(traced) == 't'; }));
    EXPECT_EQ(ProcessIdentity::of(traced).state(), ProcessIdentity::State::Stopped);
    endChild(traced);
}
