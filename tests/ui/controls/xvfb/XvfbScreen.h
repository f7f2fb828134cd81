// The X server of this test executable and the application on it: Xvfb is
// started before the QApplication, which then runs on the xcb platform.
// Without Xvfb the tests skip.
#pragma once

#include "VirtualXServer.h"
#include "ui/settings/screen/ScreenTestSupport.h"

#include <QApplication>

#include <memory>

// Null when Xvfb is missing or did not start.
inline QApplication *xvfbApplication()
{
    static std::unique_ptr<VirtualXServer> server;
    static QApplication *app = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        server = std::make_unique<VirtualXServer>("1280x1024x24");
        if (server->display().isEmpty())
            return nullptr;
        qputenv("DISPLAY", server->display());
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "ampliro-test";
        static char *argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
    }
    return app;
}
