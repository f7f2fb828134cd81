// Whether the session's display answers: none named, one named with no
// server behind it, and a virtual X server of the test's own.
#include "platform/DisplayServer.h"

#include "ScopedEnvironment.h"
#include "VirtualXServer.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <utility>

#include <sys/socket.h>
#include <unistd.h>

TEST(DisplayServer, OnlyADisplayWhoseServerAnswersIsReachable)
{
    {
        ScopedEnvironment display("DISPLAY", QByteArray());
        ScopedEnvironment wayland("WAYLAND_DISPLAY", "wayland-0");
        EXPECT_FALSE(displayServerReachable());
    }
#ifdef AMPLIRO_TEST_HAVE_XCB
    int unused = 99;
    while (QFileInfo::exists(QStringLiteral("/tmp/.X11-unix/X%1").arg(unused)))
        ++unused;
    {
        ScopedEnvironment display("DISPLAY", ":" + QByteArray::number(unused));
        EXPECT_FALSE(displayServerReachable());
    }
    VirtualXServer x;
    if (x.display().isEmpty())
        GTEST_SKIP() << "no Xvfb to run an X server";
    ScopedEnvironment display("DISPLAY", x.display());
    EXPECT_TRUE(displayServerReachable());
    x.stop();
    EXPECT_FALSE(displayServerReachable());
#endif
}

// What a fault handler asks of a display connection's socket: whether the
// server at its other end has gone, also one that goes within the wait.
TEST(DisplayServer, ASocketTellsWhetherItsServerIsGone)
{
    EXPECT_FALSE(serverGone(-1, 0));
    const auto pair = [] {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        return std::make_pair(ends[0], ends[1]);
    };
    {
        // Open and quiet, then with data unread: still there.
        const auto ends = pair();
        EXPECT_FALSE(serverGone(ends.first, 0));
        ASSERT_EQ(::write(ends.second, "x", 1), 1);
        EXPECT_FALSE(serverGone(ends.first, 100));
        ::close(ends.second);
        EXPECT_TRUE(serverGone(ends.first, 0)) << "closed with data unread";
        ::close(ends.first);
    }
    {
        // Closed a moment after the look began.
        const auto ends = pair();
        std::thread closer([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ::close(ends.second);
        });
        EXPECT_TRUE(serverGone(ends.first, 10000));
        closer.join();
        ::close(ends.first);
    }
}

// A fault while Qt connects: with the server of the guarded connection
// gone, the guard's line and exit code 1; with it still there, without a
// connection, or once the guard is released, the fault goes on to the
// handler before the guard (here the system's: the process ends by the
// signal). A fault is raised twice, as a real one is met again when the
// handler returns.
TEST(DisplayServer, AFaultWhileConnectingEndsWithTheLineOnlyWhereTheServerIsGone)
{
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const auto pair = [] {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
        return std::make_pair(ends[0], ends[1]);
    };
    const auto faultUnder = [](int socket, bool released, int signal) {
        DisplayFaultGuard guard(socket, "Ampliro: the display went away");
        if (released)
            guard.release();
        std::raise(signal);
        std::raise(signal);
    };
    for (const int signal : {SIGSEGV, SIGBUS}) {
        SCOPED_TRACE(signal);
        const auto gone = pair();
        ::close(gone.second);
        EXPECT_EXIT(faultUnder(gone.first, false, signal), ::testing::ExitedWithCode(1),
                    "^Ampliro: the display went away\n$");
#if !defined(__SANITIZE_ADDRESS__)
        // (The sanitizer's own handler of faults reports them its way.)
        EXPECT_EXIT(faultUnder(gone.first, true, signal), ::testing::KilledBySignal(signal), "");
        const auto there = pair();
        EXPECT_EXIT(faultUnder(there.first, false, signal), ::testing::KilledBySignal(signal), "");
        EXPECT_EXIT(faultUnder(-1, false, signal), ::testing::KilledBySignal(signal), "");
        ::close(there.first);
        ::close(there.second);
#endif
        ::close(gone.first);
    }
}
