// The application object on a real X server of its own (Xvfb): every test
// makes its own application, which talks to the server through the xcb
// platform, so the server is started before any of them.
#include "VirtualXServer.h"

#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no server.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    VirtualXServer server("1600x1200x24");
    if (server.display().isEmpty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    return RUN_ALL_TESTS();
}
