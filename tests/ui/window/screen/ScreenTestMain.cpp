// The windows on an X server of their own (Xvfb), for what only a real
// display shows: screenshots of the whole window, pop-up menus included. The
// server is started before the application object, which then talks to it
// through the xcb platform.
#include "VirtualXServer.h"
#include "WidgetTestApplication.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    VirtualXServer server("1400x1000x24");
    if (server.display().isEmpty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    widgetTestApplication();
    return RUN_ALL_TESTS();
}
