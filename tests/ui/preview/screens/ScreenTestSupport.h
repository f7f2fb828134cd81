// The X server and the application of the screenshot tests: one Xvfb of
// their own with a screen large enough for a filter window, and one
// application on it for the whole executable.
#pragma once

#include "ScreenshotPath.h"
#include "VirtualXServer.h"

#include <QApplication>
#include <QImage>
#include <QScreen>
#include <QString>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>

class ScreenEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
#ifdef AMPLIRO_TEST_HAVE_XCB
        m_server.reset(new VirtualXServer("1600x1000x24"));
        // A fatal failure here runs no test and fails the executable, so
        // that a missing server never passes as skipped tests.
        if (m_server->display().isEmpty())
            FAIL() << "Xvfb could not be started";
        qputenv("DISPLAY", m_server->display());
        qputenv("QT_QPA_PLATFORM", "xcb");
        static int argc = 1;
        static char name[] = "ampliro-screen-test";
        static char *argv[] = {name, nullptr};
        s_app = new QApplication(argc, argv);
#endif
    }
    // The application goes before its X server does.
    void TearDown() override
    {
        delete s_app;
        s_app = nullptr;
#ifdef AMPLIRO_TEST_HAVE_XCB
        m_server.reset();
#endif
    }

    // Null when there is no X server to show windows on.
    static QApplication *application() { return s_app; }

private:
#ifdef AMPLIRO_TEST_HAVE_XCB
    std::unique_ptr<VirtualXServer> m_server;
#endif
    static inline QApplication *s_app = nullptr;
};

// What the X server shows of the window.
inline QImage grabOnScreen(QWidget &window)
{
    return window.screen()->grabWindow(window.winId()).toImage();
}
