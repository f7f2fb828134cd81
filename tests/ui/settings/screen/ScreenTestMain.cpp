// The widgets on a real X server of their own (Xvfb): real drags, real
// message boxes, menus and screenshots. The server is started before the
// application object, which then talks to it through the xcb platform.
#include "VirtualXServer.h"
#include "WidgetTestApplication.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no server.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    VirtualXServer server("1280x1024x24");
    if (server.display().isEmpty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    widgetTestApplication();
    return RUN_ALL_TESTS();
}
