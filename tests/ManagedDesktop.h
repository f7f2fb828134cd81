// A desktop of the test's own, as a user's screen has it: Xvfb of a given
// size with the openbox window manager, which frames, places, maximises and
// activates the windows.
#pragma once

#ifdef AMPLIRO_TEST_HAVE_XCB

#include "DesktopFonts.h"
#include "VirtualXServer.h"
#include "WindowManagerSession.h"

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>

#include <memory>

class ManagedDesktop
{
public:
    // size: "1366x768"; the window manager starts with the environment
    // given (its fonts among it). Needs no application object; display() is
    // empty and error() says why when the desktop could not be had.
    explicit ManagedDesktop(const QByteArray &size,
                            const QProcessEnvironment &windowManager = QProcessEnvironment::systemEnvironment())
        : m_server((size + "x24").constData())
    {
        if (m_server.display().isEmpty()) {
            m_error = QStringLiteral("Xvfb could not be started");
            return;
        }
        m_windowManager = std::make_unique<WindowManagerSession>(m_server.display(), windowManager);
        if (!m_windowManager->isRunning()) {
            m_error = m_windowManager->failure();
            return;
        }
        m_display = m_server.display();
    }
    ManagedDesktop(const ManagedDesktop &) = delete;
    ManagedDesktop &operator=(const ManagedDesktop &) = delete;

    const QByteArray &display() const { return m_display; }
    const QString &error() const { return m_error; }
    // Null until Xvfb runs.
    WindowManagerSession *windowManager() const { return m_windowManager.get(); }

private:
    VirtualXServer m_server;
    std::unique_ptr<WindowManagerSession> m_windowManager;
    QByteArray m_display;
    QString m_error;
};

// The desktop a test program's arguments give: its size ("1366x768", the
// first argument) and its fonts (the arguments after it, DesktopFonts.h),
// the program's as well as the window manager's. The process then talks to
// its server through the xcb platform. Needs no application object; error()
// says why when the desktop could not be had.
class ArgumentsDesktop
{
public:
    ArgumentsDesktop(int argc, char **argv) : m_fonts(DesktopFonts::arguments(argc, argv, 2))
    {
        m_error = m_fonts.error();
        if (!m_error.isEmpty())
            return;
        m_fonts.use();
        m_desktop = std::make_unique<ManagedDesktop>(argc > 1 ? QByteArray(argv[1]) : QByteArray("1366x768"),
                                                     m_fonts.windowManagerEnvironment());
        m_error = m_desktop->error();
        if (!m_error.isEmpty())
            return;
        qputenv("DISPLAY", m_desktop->display());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }

    const QString &error() const { return m_error; }

private:
    DesktopFonts m_fonts;
    std::unique_ptr<ManagedDesktop> m_desktop;
    QString m_error;
};

#ifdef AMPLIRO_TEST_HAVE_XTEST

#include "XDisplayDriver.h"

#include <QRect>
#include <QTest>
#include <QWidget>

// Maximises a framed window as a user does, through the window manager: a
// double click on its title bar. A machine that holds the clicks apart
// longer than the window manager's double-click time sees two clicks: the
// user clicks twice again. True once the window is maximised.
inline bool maximiseByTitleBar(XDisplayDriver &x, QWidget *window)
{
    // The title bar lies between the frame's top and the window's.
    const QRect frame = window->frameGeometry();
    const QPoint title(frame.center().x() - 60, (frame.top() + window->geometry().top()) / 2);
    const QPoint at = title * window->devicePixelRatioF();
    for (int attempt = 0; attempt < 3 && !window->isMaximized(); ++attempt) {
        x.click(at.x(), at.y());
        x.click(at.x(), at.y());
        if (QTest::qWaitFor([&] { return window->isMaximized(); }, 5000))
            break;
    }
    return window->isMaximized();
}

#endif

#endif
