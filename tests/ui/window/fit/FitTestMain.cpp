// The product window on a screen of the size given as the first argument
// ("1366x768"), as a user's desktop has it: Xvfb of that size with the
// openbox window manager, which frames, places and activates the windows,
// and the fonts the arguments after it give (tests/DesktopFonts.h), else
// the machine's.
// QT_SCALE_FACTOR, when set, scales the window as on a high-density screen.
#include "ManagedDesktop.h"
#include "WidgetTestApplication.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no server.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const ArgumentsDesktop desktop(argc, argv);
    if (!desktop.error().isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(desktop.error()));
        return 1;
    }
    widgetTestApplication();
    return RUN_ALL_TESTS();
}
