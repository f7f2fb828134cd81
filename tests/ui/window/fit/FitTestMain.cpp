// The product window on a screen of the size given as the first argument
// ("1366x768"), as a user's desktop has it: Xvfb of that size with the
// openbox window manager, which frames, places and activates the windows.
// QT_SCALE_FACTOR, when set, scales the window as on a high-density screen.
#include "ManagedDesktop.h"
#include "WidgetTestApplication.h"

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
    ManagedDesktop desktop(size);
    if (desktop.display().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.error()));
        return 1;
    }
    qputenv("DISPLAY", desktop.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    widgetTestApplication();
    return RUN_ALL_TESTS();
}
