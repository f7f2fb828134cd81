// SIGINT and SIGTERM as a request to stop: noted for whoever works to look
// at, and backed by a deadline, so that a run that does not look (one
// waiting where nothing checks) still ends, as does one asked twice.
#include "platform/Interruption.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

namespace {

// Asked to stop, then waiting for good where nothing looks.
[[noreturn]] void askedOnceAndNeverLooking(int signal)
{
    installInterruptHandlers();
    std::raise(signal);
    if (!interruptRequested())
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

[[noreturn]] void askedTwice()
{
    installInterruptHandlers();
    std::raise(SIGTERM);
    std::raise(SIGINT);
    ::_exit(0);
}

} // namespace

TEST(Interruption, ARunThatDoesNotStopWithinTheDeadlineIsEndedWithALine)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    for (const int signal : {SIGTERM, SIGINT})
        EXPECT_EXIT(askedOnceAndNeverLooking(signal), ::testing::ExitedWithCode(1),
                    "Interrupted: the run did not stop within 5 seconds of the request and was ended there");
}

TEST(Interruption, ARunAskedTwiceIsEndedAtOnce)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(askedTwice(), ::testing::ExitedWithCode(1), "Interrupted again: the run was ended at once");
}
