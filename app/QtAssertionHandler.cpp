// Assertion reports through the application object.
#include "app/QtAssertionHandler.h"

#include "app/AssertionHandler.h"
#include "app/UserMessage.h"
#include "platform/Debugger.h"

#include <QApplication>
#include <QMutex>
#include <QMutexLocker>
#include <QThread>

#include <atomic>

namespace {

// Written on the user-interface thread, read by workers waiting their turn.
std::atomic<bool> showBoxes{true};

// Serialises reports from threads other than the user-interface thread.
QMutex assertionMutex;

} // namespace

bool showFailedAssertions()
{
    return showBoxes.load();
}

void setShowFailedAssertions(bool show)
{
    showBoxes.store(show);
}

void qtAssertionHandler(const char *file, unsigned line, const char *function, int *result)
{
    const QString text =
        QCoreApplication::translate("QObject", "Assertion failed on line %1 in file %2 (function %3).")
            .arg(line)
            .arg(QString::fromLatin1(file ? file : ""), QString::fromLatin1(function ? function : ""));

    QCoreApplication *app = QCoreApplication::instance();
    const bool onAppThread = app && QThread::currentThread() == app->thread();
    // A run without a window has nobody to answer a box: every thread
    // reports for itself and goes on, never waiting for the application's
    // thread, which may be waiting for it.
    const bool noBox = runWithoutWindow();
    if (!app || onAppThread || noBox)
        debugOutput(text.toUtf8().toStdString());

    if (noBox) {
        // The answer of a box nobody saw: its default, go on.
        if (result)
            *result = QMessageBox::Yes;
        return;
    }
    if (!showBoxes.load())
        return;

    if (!app) {
        defaultAssertionHandler(file, line, function);
        return;
    }

    if (onAppThread) {
        const bool debugger = isDebuggerAttached();
        UserMessage message;
        message.icon = QMessageBox::Warning;
        message.parent = QApplication::activeWindow();
        message.title = QCoreApplication::applicationName();
        message.text = text;
        message.informativeText =
            QCoreApplication::translate("QObject", "Continue viewing failed assertions?");
        message.buttons = QMessageBox::Yes | QMessageBox::No;
        message.defaultButton = QMessageBox::Yes;
        if (debugger)
            message.actionButtonText = QCoreApplication::translate("QObject", "Debugger");
        const int answer = showUserMessage(message);
        if (result) {
            *result = answer;
            return;
        }
        if (answer == QMessageBox::No)
            showBoxes.store(false);
        else if (answer == UserMessage::ActionButton)
            breakIntoDebugger();
        return;
    }

    QMutexLocker lock(&assertionMutex);
    if (!showBoxes.load())
        return;
    int answer = 0;
    const bool delivered = QMetaObject::invokeMethod(
        app, "BFAssertFailed", Qt::BlockingQueuedConnection,
        Q_ARG(QString, QString::fromLatin1(file ? file : "")), Q_ARG(uint, line),
        Q_ARG(QString, QString::fromLatin1(function ? function : "")),
        Q_ARG(void *, static_cast<void *>(&answer)));
    if (!delivered || answer == QMessageBox::Yes)
        return;
    if (answer == QMessageBox::No)
        showBoxes.store(false);
    else
        breakIntoDebugger();
}
