// SIGINT and SIGTERM as a request to stop: noted for whoever works to look
// at, and backed by a deadline, so that a run that does not look (one
// waiting where nothing checks) still ends, as does one asked twice. A run
// ends by the signal that asked, so that a shell stops the loop it is in;
// the same signal sent to the program and to its group in one instant is
// one request.
#include "platform/Debugger.h"
#include "platform/Interruption.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <thread>
#include <vector>

#include <unistd.h>

namespace {

// Asked to stop, then waiting for good where nothing looks.
[[noreturn]] void askedOnceAndNeverLooking(int signal)
{
    installInterruptHandlers();
    std::raise(signal);
    if (!interruptRequested() || interruptSignal() != signal)
        ::_exit(2);
    // Should the deadline not come, the child ends with another code
    // rather than keeping the suite waiting.
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(60));
        ::_exit(3);
    }).detach();
    for (;;)
        ::pause();
}

// A request, as a sender makes it.
struct Send
{
    int signal;
    // Sent to the process group (the child's own) rather than the process.
    bool toGroup;
    // Milliseconds after the send before.
    int after;
};

// Plays the sends on a run with the handlers in place, in a process group
// of its own (so that a send to the group reaches nobody else), then, if
// it is still there, says so and ends as a run that has ended in order.
[[noreturn]] void requested(const std::vector<Send> &sends)
{
    ::setpgid(0, 0);
    installInterruptHandlers();
    for (const Send &send : sends) {
        std::this_thread::sleep_for(std::chrono::milliseconds(send.after));
        ::kill(send.toGroup ? 0 : ::getpid(), send.signal);
    }
    std::fprintf(stderr, "went on after the requests\n");
    std::fflush(stderr);
    endByInterruptSignal();
    ::_exit(4);
}

} // namespace

TEST(Interruption, ARunThatDoesNotStopWithinTheDeadlineIsEndedWithALineByTheSignal)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const int signal : {SIGTERM, SIGINT})
        EXPECT_EXIT(askedOnceAndNeverLooking(signal), ::testing::KilledBySignal(signal),
                    "Ampliro: Interrupted: the run did not stop within 5 seconds of the request and was ended there");
}

// Who sends what, and when: a sender that signals the program and then its
// group (timeout, a shell's job control) makes one request; the same
// signal a tenth of a second later, or the other signal, is a second one,
// which ends the run at once, by the signal that made it.
TEST(Interruption, TheSameSignalInTheSameInstantIsOneRequest)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    struct Case
    {
        const char *what;
        std::vector<Send> sends;
        int endedBy;
        const char *said;
    };
    const char *const wentOn = "went on after the requests";
    const char *const again = "Ampliro: Interrupted again: the run was ended at once";
    const Case cases[] = {
        {"SIGTERM to the program", {{SIGTERM, false, 0}}, SIGTERM, wentOn},
        {"Ctrl+C's SIGINT to the group", {{SIGINT, true, 0}}, SIGINT, wentOn},
        {"SIGTERM to the program, then to its group", {{SIGTERM, false, 0}, {SIGTERM, true, 0}}, SIGTERM, wentOn},
        {"SIGINT to the program, then to its group", {{SIGINT, false, 0}, {SIGINT, true, 0}}, SIGINT, wentOn},
        {"SIGINT twice, a tenth of a second apart", {{SIGINT, false, 0}, {SIGINT, false, 100}}, SIGINT, again},
        {"SIGTERM to the group twice, 0.3 s apart", {{SIGTERM, true, 0}, {SIGTERM, true, 300}}, SIGTERM, again},
        {"SIGTERM, then at once SIGINT", {{SIGTERM, false, 0}, {SIGINT, false, 0}}, SIGINT, again},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(requested(c.sends), ::testing::KilledBySignal(c.endedBy), c.said);
    }
}

TEST(Interruption, WithoutARequestTheRunEndsAsItWould)
{
    EXPECT_FALSE(interruptRequested());
    EXPECT_EQ(interruptSignal(), 0);
    endByInterruptSignal();
    SUCCEED();
}

// The lines begin with the name of the program that writes them.
TEST(Interruption, TheLinesNameTheProgram)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(
        {
            setDebugOutputName("ampliro-render");
            requested({{SIGINT, false, 0}, {SIGTERM, false, 0}});
        },
        ::testing::KilledBySignal(SIGTERM), "(^|\n)ampliro-render: Interrupted again: ");
}
