// The product window on a screen of the size given as the first argument
// ("1366x768"), as a user's desktop has it: Xvfb of that size with the
// openbox window manager, which frames, places and activates the windows.
// QT_SCALE_FACTOR, when set, scales the window as on a high-density screen.
#include "VirtualXServer.h"
#include "WidgetTestApplication.h"
#include "WindowManagerSession.h"

#include <QByteArray>

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no server.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const QByteArray size = argc > 1 ? QByteArray(argv[1]) : QByteArray("1366x768");
    VirtualXServer server((size + "x24").constData());
    if (server.display().isEmpty()) {
        std::fprintf(stderr, "Xvfb could not be started\n");
        return 1;
    }
    const WindowManagerSession windowManager(server.display());
    if (!windowManager.isRunning()) {
        std::fprintf(stderr, "%s\n", qPrintable(windowManager.failure()));
        return 1;
    }
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    widgetTestApplication();
    return RUN_ALL_TESTS();
}
