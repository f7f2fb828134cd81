// A desktop of the test's own, as a user's screen has it: Xvfb of a given
// size with the openbox window manager, which frames, places, maximises and
// activates the windows.
#pragma once

#ifdef AMPLIRO_TEST_HAVE_XCB

#include "VirtualXServer.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

class ManagedDesktop
{
public:
    // size: "1366x768". Needs no application object; display() is empty and
    // error() says why when the desktop could not be had.
    explicit ManagedDesktop(const QByteArray &size) : m_server((size + "x24").constData())
    {
        if (m_server.display().isEmpty()) {
            m_error = QStringLiteral("Xvfb could not be started");
            return;
        }
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            m_error = QStringLiteral("openbox is not installed (scripts/install-deps installs it)");
            return;
        }
        // openbox claims the display well before it places and activates
        // new windows: a window shown while it still reads its theme is
        // mapped where it asked and never activated. The command it runs
        // once it manages windows marks that moment.
        const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
        if (touch.isEmpty() || !m_readyDir.isValid()) {
            m_error = QStringLiteral("no place to learn when openbox is ready");
            return;
        }
        const QString ready = m_readyDir.filePath(QStringLiteral("ready"));
        const QStringList arguments{QStringLiteral("--startup"), QStringLiteral("'%1' '%2'").arg(touch, ready)};
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(m_server.display()));
        m_windowManager.setProcessEnvironment(environment);
        m_windowManager.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It goes with the test process however that ends.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            m_windowManager.start(openbox, arguments);
        else
            m_windowManager.start(setpriv, QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), openbox} +
                                               arguments);
        if (!m_windowManager.waitForStarted(10000)) {
            m_error = QStringLiteral("openbox could not be started");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(ready)) {
            if (clock.elapsed() > 60000 || m_windowManager.state() == QProcess::NotRunning) {
                m_error = QStringLiteral("openbox did not take the display");
                return;
            }
            QThread::msleep(20);
        }
        m_display = m_server.display();
    }
    ~ManagedDesktop()
    {
        if (m_windowManager.state() != QProcess::NotRunning) {
            m_windowManager.terminate();
            m_windowManager.waitForFinished(5000);
        }
    }
    ManagedDesktop(const ManagedDesktop &) = delete;
    ManagedDesktop &operator=(const ManagedDesktop &) = delete;

    const QByteArray &display() const { return m_display; }
    const QString &error() const { return m_error; }

private:
    VirtualXServer m_server;
    QTemporaryDir m_readyDir;
    QProcess m_windowManager;
    QByteArray m_display;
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
