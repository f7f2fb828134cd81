// The application object on a desktop of the size given as the first
// argument ("1366x768"): Xvfb of that size with the openbox window manager.
// Every test makes its own application, which talks to the server through
// the xcb platform, so the desktop is up before any of them.
#include "ManagedDesktop.h"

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
    return RUN_ALL_TESTS();
}
