// The application object on a desktop of the size given as the first
// argument ("1366x768"): Xvfb of that size with the openbox window manager,
// with the fonts the arguments after it give (tests/DesktopFonts.h), else
// the machine's.
// Every test makes its own application, which talks to the server through
// the xcb platform, so the desktop is up before any of them.
#include "ManagedDesktop.h"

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
    return RUN_ALL_TESTS();
}
