// The product window on a screen of the size given as the first argument
// ("1366x768"), as a user's desktop has it: Xvfb of that size with the
// openbox window manager, which frames, places and activates the windows.
// QT_SCALE_FACTOR, when set, scales the window as on a high-density screen.
#include "VirtualXServer.h"
#include "WidgetTestApplication.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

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
    const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
    if (openbox.isEmpty()) {
        std::fprintf(stderr, "openbox is not installed (scripts/install-deps installs it)\n");
        return 1;
    }
    // openbox claims the display well before it places and activates new
    // windows: a window shown while it still reads its theme is mapped
    // where it asked and never activated. The command it runs once it
    // manages windows marks that moment.
    const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
    QTemporaryDir readyDir;
    if (touch.isEmpty() || !readyDir.isValid()) {
        std::fprintf(stderr, "no place to learn when openbox is ready\n");
        return 1;
    }
    const QString ready = readyDir.filePath(QStringLiteral("ready"));
    const QStringList openboxArguments{QStringLiteral("--startup"),
                                       QStringLiteral("'%1' '%2'").arg(touch, ready)};
    QProcess windowManager;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
    windowManager.setProcessEnvironment(environment);
    windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It goes with the test process however that ends.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        windowManager.start(openbox, openboxArguments);
    else
        windowManager.start(setpriv, QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), openbox}
                                         + openboxArguments);
    if (!windowManager.waitForStarted(10000)) {
        std::fprintf(stderr, "openbox could not be started\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (!QFileInfo::exists(ready)) {
        if (clock.elapsed() > 60000 || windowManager.state() == QProcess::NotRunning) {
            std::fprintf(stderr, "openbox did not take the display\n");
            return 1;
        }
        QThread::msleep(20);
    }
    qputenv("DISPLAY", server.display());
    qputenv("QT_QPA_PLATFORM", "xcb");
    widgetTestApplication();
    const int result = RUN_ALL_TESTS();
    windowManager.terminate();
    windowManager.waitForFinished(5000);
    return result;
}
