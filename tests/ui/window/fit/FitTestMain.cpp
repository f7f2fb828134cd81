// The product window on a screen of the size given as the first argument
// ("1366x768"), as a user's desktop has it: Xvfb of that size with the
// openbox window manager, which frames, places and activates the windows.
// QT_SCALE_FACTOR, when set, scales the window as on a high-density screen.
#include "VirtualXServer.h"
#include "WidgetTestApplication.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace {

// True once a window manager has announced itself on the display's root
// window (_NET_SUPPORTING_WM_CHECK), as openbox does when it is ready.
bool windowManagerRunning(const QByteArray &display)
{
    xcb_connection_t *c = xcb_connect(display.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c)
            xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t *atom =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof(name) - 1, name), nullptr);
    bool running = false;
    if (atom && atom->atom != XCB_ATOM_NONE) {
        xcb_get_property_reply_t *property = xcb_get_property_reply(
            c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
        running = property && xcb_get_property_value_length(property) > 0;
        std::free(property);
    }
    std::free(atom);
    xcb_disconnect(c);
    return running;
}

} // namespace

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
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
    QProcess windowManager;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(server.display()));
    windowManager.setProcessEnvironment(environment);
    windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // It goes with the test process however that ends.
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (setpriv.isEmpty())
        windowManager.start(openbox, QStringList());
    else
        windowManager.start(setpriv, {QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), openbox});
    if (!windowManager.waitForStarted(10000)) {
        std::fprintf(stderr, "openbox could not be started\n");
        return 1;
    }
    QElapsedTimer clock;
    clock.start();
    while (!windowManagerRunning(server.display())) {
        if (clock.elapsed() > 30000 || windowManager.state() == QProcess::NotRunning) {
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
