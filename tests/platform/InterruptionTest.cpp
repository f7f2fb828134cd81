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

#include <fcntl.h>
#include <unistd.h>

namespace {

// What standard error is when the run is asked, besides a file.
enum class Output {
    File,
    // A line of progress is open on it ("56%", no line break yet), as on a
    // terminal.
    ProgressOpen,
    // A pipe that is full and that nobody reads, which the run itself
    // waits on: its own line blocks there.
    UnreadPipe,
};

// Should the end not come, the child ends with another code rather than
// keeping the suite waiting.
void endTheChildAfterAWhile()
{
    std::thread([] {
        std::this_thread::sleep_for(std::chrono::seconds(30));
        ::_exit(3);
    }).detach();
}

// Makes standard error what output says.
void prepare(Output output)
{
    if (output == Output::ProgressOpen) {
        setDebugOutputLineOpen(true);
        std::fputs("Ampliro: rendering a.jpg (1 of 1)  56%", stderr);
        std::fflush(stderr);
    } else if (output == Output::UnreadPipe) {
        int ends[2];
        if (::pipe(ends) != 0)
            ::_exit(5);
        const int flags = ::fcntl(ends[1], F_GETFL);
        ::fcntl(ends[1], F_SETFL, flags | O_NONBLOCK);
        const char block[512] = {};
        while (::write(ends[1], block, sizeof block) > 0) {
        }
        ::fcntl(ends[1], F_SETFL, flags);
        ::dup2(ends[1], STDERR_FILENO);
        ::close(ends[1]);
        // ends[0] stays open, and nobody reads it.
    }
    endTheChildAfterAWhile();
}

// Goes on as a run that never looks at the request: waiting for good, or
// writing its lines, which a full pipe holds.
[[noreturn]] void neverLooking(Output output)
{
    for (;;) {
        if (output == Output::UnreadPipe)
            debugOutput("still working");
        else
            ::pause();
    }
}

// Asked to stop, then never looking.
[[noreturn]] void askedOnceAndNeverLooking(int signal, Output output)
{
    prepare(output);
    installInterruptHandlers();
    std::raise(signal);
    if (!interruptRequested() || interruptSignal() != signal)
        ::_exit(2);
    neverLooking(output);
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
[[noreturn]] void requested(const std::vector<Send> &sends, Output output = Output::File)
{
    ::setpgid(0, 0);
    prepare(output);
    installInterruptHandlers();
    for (const Send &send : sends) {
        std::this_thread::sleep_for(std::chrono::milliseconds(send.after));
        ::kill(send.toGroup ? 0 : ::getpid(), send.signal);
    }
    if (output == Output::UnreadPipe)
        neverLooking(output);
    std::fprintf(stderr, "went on after the requests\n");
    std::fflush(stderr);
    endByInterruptSignal();
    ::_exit(4);
}

} // namespace

// The deadline's line begins a line of its own, also after a line of
// progress; and it never keeps the run from ending: a standard error that
// nobody reads (where the line cannot go) ends by the signal all the same.
TEST(Interruption, ARunThatDoesNotStopWithinTheDeadlineIsEndedWithALineByTheSignal)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const char *const late =
        "(^|\n)Ampliro: Interrupted: the run did not stop within 5 seconds of the request and was ended there";
    struct Case
    {
        const char *what;
        int signal;
        Output output;
        const char *said;
    };
    const Case cases[] = {
        {"SIGTERM", SIGTERM, Output::File, late},
        {"SIGINT", SIGINT, Output::File, late},
        {"SIGINT, a line of progress open", SIGINT, Output::ProgressOpen,
         "56%\nAmpliro: Interrupted: the run did not stop within 5 seconds"},
        {"SIGINT, standard error a full pipe that nobody reads", SIGINT, Output::UnreadPipe, ""},
        {"SIGTERM, standard error a full pipe that nobody reads", SIGTERM, Output::UnreadPipe, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(askedOnceAndNeverLooking(c.signal, c.output), ::testing::KilledBySignal(c.signal), c.said);
    }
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
        Output output;
    };
    const char *const wentOn = "went on after the requests";
    const char *const again = "Ampliro: Interrupted again: the run was ended at once";
    const Case cases[] = {
        {"SIGTERM to the program", {{SIGTERM, false, 0}}, SIGTERM, wentOn, Output::File},
        {"Ctrl+C's SIGINT to the group", {{SIGINT, true, 0}}, SIGINT, wentOn, Output::File},
        {"SIGTERM to the program, then to its group", {{SIGTERM, false, 0}, {SIGTERM, true, 0}}, SIGTERM, wentOn, Output::File},
        {"SIGINT to the program, then to its group", {{SIGINT, false, 0}, {SIGINT, true, 0}}, SIGINT, wentOn, Output::File},
        {"SIGINT twice, a tenth of a second apart", {{SIGINT, false, 0}, {SIGINT, false, 100}}, SIGINT, again, Output::File},
        {"SIGTERM to the group twice, 0.3 s apart", {{SIGTERM, true, 0}, {SIGTERM, true, 300}}, SIGTERM, again, Output::File},
        {"SIGTERM, then at once SIGINT", {{SIGTERM, false, 0}, {SIGINT, false, 0}}, SIGINT, again, Output::File},
        {"SIGINT twice, a line of progress open", {{SIGINT, false, 0}, {SIGINT, false, 100}}, SIGINT,
         "56%\nAmpliro: Interrupted again: ", Output::ProgressOpen},
        {"SIGINT twice, standard error a full pipe that nobody reads", {{SIGINT, false, 0}, {SIGINT, false, 100}},
         SIGINT, "", Output::UnreadPipe},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(requested(c.sends, c.output), ::testing::KilledBySignal(c.endedBy), c.said);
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

// The run's last line looks at the request once (it says "Cancelled" when
// one came): a request that comes after that look is told on a line of
// its own before the run ends by its signal; one that comes once the end
// is settled leaves the run to end as its lines say.
TEST(Interruption, ARequestAfterTheLastLineIsToldOrLeavesTheEndAsItWas)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const auto run = [](bool requestFirst, bool lookFirst, bool settleFirst) {
        endTheChildAfterAWhile();
        installInterruptHandlers();
        if (requestFirst)
            std::raise(SIGTERM);
        if (lookFirst) {
            std::fprintf(stderr, "Ampliro: the last line (%s)\n",
                         interruptRequestedBeforeLastLine() ? "cancelled" : "done");
            std::fflush(stderr);
        }
        if (settleFirst)
            endByInterruptSignal();
        if (!requestFirst)
            std::raise(SIGTERM);
        endByInterruptSignal();
        ::_exit(4);
    };
    EXPECT_EXIT(run(true, true, false), ::testing::KilledBySignal(SIGTERM),
                "^Ampliro: the last line \\(cancelled\\)\n$");
    EXPECT_EXIT(run(false, true, false), ::testing::KilledBySignal(SIGTERM),
                "^Ampliro: the last line \\(done\\)\nAmpliro: Cancelled after the run had ended: the line above "
                "stands.\n$");
    EXPECT_EXIT(run(false, true, true), ::testing::ExitedWithCode(4), "^Ampliro: the last line \\(done\\)\n$");
    // No last line of its own (a run that failed): nothing is added.
    EXPECT_EXIT(run(true, false, false), ::testing::KilledBySignal(SIGTERM), "^$");
}
