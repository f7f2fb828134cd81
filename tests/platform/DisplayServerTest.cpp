// Whether the session's display answers: none named, one named with no
// server behind it, and a virtual X server of the test's own.
#include "platform/DisplayServer.h"

#include "ScopedEnvironment.h"
#include "VirtualXServer.h"

#include <QFileInfo>

#include <gtest/gtest.h>

#include <chrono>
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
