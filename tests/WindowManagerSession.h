// The openbox window manager on an X server of the test's own, as a user's
// desktop has one: it frames, places and activates the windows, and gives
// the keyboard back to a window when a dialog over it closes.
#pragma once
#include "Patience.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <sys/types.h>

class WindowManagerSession
{
public:
    // Starts openbox on display with the environment given (the test
    // process's own unless told), and waits until it manages windows;
    // failure() says why when it does not.
    explicit WindowManagerSession(const QByteArray &display,
                                  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment())
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (openbox.isEmpty()) {
            m_failure = QStringLiteral("openbox is not installed (scripts/install-deps installs it)");
            return;
        }
        // openbox claims the display well before it places and activates
        // new windows: a window shown while it still reads its theme is
        // mapped where it asked and never activated. The command it runs
        // once it manages windows marks that moment.
        const QString touch = QStandardPaths::findExecutable(QStringLiteral("touch"));
        if (touch.isEmpty() || !m_readyDir.isValid()) {
            m_failure = QStringLiteral("no place to learn when openbox is ready");
            return;
        }
        const QString ready = m_readyDir.filePath(QStringLiteral("ready"));
        const QStringList arguments{QStringLiteral("--startup"), QStringLiteral("'%1' '%2'").arg(touch, ready)};
        environment.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
        m_process.setProcessEnvironment(environment);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // It goes with the test process however that ends.
        const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
        if (setpriv.isEmpty())
            m_process.start(openbox, arguments);
        else
            m_process.start(setpriv,
                            QStringList{QStringLiteral("--pdeathsig"), QStringLiteral("TERM"), openbox} + arguments);
        if (!m_process.waitForStarted(patient(10000))) {
            m_failure = QStringLiteral("openbox could not be started");
            return;
        }
        QElapsedTimer clock;
        clock.start();
        while (!QFileInfo::exists(ready)) {
            if (clock.elapsed() > patient(15000) || m_process.state() == QProcess::NotRunning) {
                m_failure = QStringLiteral("openbox did not take the display");
                return;
            }
            QThread::msleep(20);
        }
    }

    ~WindowManagerSession()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        resume();
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    WindowManagerSession(const WindowManagerSession &) = delete;
    WindowManagerSession &operator=(const WindowManagerSession &) = delete;

    bool isRunning() const { return m_failure.isEmpty(); }

    // The window manager stops answering for a while, as on a loaded
    // machine: windows keep what they have (the keyboard stays where it
    // is, or goes nowhere) until it goes on, and then it catches up.
    bool pause() { return signal(SIGSTOP); }
    bool resume() { return signal(SIGCONT); }
    QString failure() const { return m_failure; }

private:
    bool signal(int number)
    {
        // setpriv becomes openbox: the process is the window manager.
        return m_failure.isEmpty() && m_process.processId() > 0 && ::kill(pid_t(m_process.processId()), number) == 0;
    }

    QTemporaryDir m_readyDir;
    QProcess m_process;
    QString m_failure;
};
