// Whether the session's display answers: none named, one named with no
// server behind it, and a virtual X server of the test's own.
#include "platform/DisplayServer.h"

#include "ScopedEnvironment.h"
#include "VirtualXServer.h"

#include <QFileInfo>

#include <gtest/gtest.h>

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
