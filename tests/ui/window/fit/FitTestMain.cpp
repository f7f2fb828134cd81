// The product window on a screen of the size given as the first argument
// ("1366x768"), as a user's desktop has it: Xvfb of that size with the
// openbox window manager, which frames, places and activates the windows,
// and the fonts of the folders given as the second argument (separated by
// ':'), else the machine's.
// QT_SCALE_FACTOR, when set, scales the window as on a high-density screen.
#include "ManagedDesktop.h"
#include "OwnFontconfig.h"
#include "WidgetTestApplication.h"

#include <QByteArray>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the cases needs no server.
    if (GTEST_FLAG_GET(list_tests))
        return RUN_ALL_TESTS();
    const QByteArray size = argc > 1 ? QByteArray(argv[1]) : QByteArray("1366x768");
    // The fonts of the desktop, the window manager's as well as the
    // program's: those of the folder given, through a fontconfig of the
    // test's own, else the machine's.
    std::unique_ptr<OwnFontconfig> fonts;
    if (argc > 2) {
        const QStringList folders = QFile::decodeName(argv[2]).split(QLatin1Char(':'));
        for (const QString &folder : folders) {
            if (!QFileInfo(folder).isDir()) {
                std::fprintf(stderr, "the fonts of %s are not installed\n", qPrintable(folder));
                return 1;
            }
        }
        fonts = std::make_unique<OwnFontconfig>(folders);
        if (!fonts->isValid()) {
            std::fprintf(stderr, "no fontconfig of the test's own could be written\n");
            return 1;
        }
        fonts->use();
    }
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
