// Message boxes that also go to standard error.
#include "app/UserMessage.h"

#include "app/TextAsWritten.h"
#include "app/UserMessageBox.h"
#include "platform/Debugger.h"
#include "platform/DisplayServer.h"
#include "platform/ProductInfo.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

UserMessagePresenter &presenterSlot()
{
    static UserMessagePresenter presenter;
    return presenter;
}

std::atomic<bool> withoutWindow{false};

bool isHeadlessPlatform(const QString &name)
{
    return name.startsWith(QLatin1String("offscreen")) || name.startsWith(QLatin1String("minimal"));
}

int execBox(const UserMessage &message)
{
    UserMessageBox box(message.icon, message.title, message.buttons, message.parent);
    // The format before the text: the text is never taken for rich text,
    // not even for a moment.
    box.setTextFormat(message.textFormat);
    box.setText(message.text);
    // The box reads its informative text in Qt::AutoText whatever the
    // format of its text: a plain message says it as written there too.
    if (!message.informativeText.isEmpty())
        box.setInformativeText(message.textFormat == Qt::PlainText ? textAsWritten(message.informativeText)
                                                                   : message.informativeText);
    // A plain message is shown as written, a name wider than a line of the
    // box wrapping within itself; a path too long for the screen keeps its
    // start and end.
    if (message.textFormat == Qt::PlainText)
        box.showAsWritten(message.text, message.informativeText);
    QAbstractButton *action = nullptr;
    if (!message.actionButtonText.isEmpty())
        action = box.addButton(message.actionButtonText, QMessageBox::ActionRole);
    if (message.defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(message.defaultButton);
    const int answer = box.exec();
    if (action && box.clickedButton() == action)
        return UserMessage::ActionButton;
    return answer;
}

// Whether a display answers where no application object of Qt's is made
// yet: the platform QT_QPA_PLATFORM names, else Qt's default one (xcb),
// whose X server is asked. Where held is given, the X server's connection
// that answered stays open in it.
bool displayAnswers(std::unique_ptr<DisplayServerConnection> *held)
{
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (isHeadlessPlatform(platform))
        return false;
    // A temporary application object on a display that does not answer
    // would end the process.
    if (platform.isEmpty() || platform.startsWith(QLatin1String("xcb"))) {
        if (!held)
            return displayServerReachable();
        // A server resetting as this connection is set up drops it; the
        // server is there again a moment later.
        for (int attempt = 0; attempt < 3; ++attempt) {
            held->reset(new DisplayServerConnection);
            if ((*held)->isOpen())
                return true;
        }
        return false;
    }
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

// While the temporary application object connects: Qt reports a display
// it cannot reach (a server that went away meanwhile) as a fatal error and
// would abort, or faults on what the dying server never sent. The message
// has gone to standard error already; Qt's report, or a line saying that
// the display went away, follows it, and the process ends with exit code 1,
// as a start that finds no display does.
QtMessageHandler handlerBeforeConnecting = nullptr;

void endWhereTheBoxCannotConnect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    if (type != QtFatalMsg) {
        if (handlerBeforeConnecting)
            handlerBeforeConnecting(type, context, text);
        return;
    }
    QString report = text;
    report.remove(QStringLiteral(" Reinstalling the application may fix this problem."));
    debugOutput(report.toStdString());
    std::_Exit(1);
}

int showOnScreen(const UserMessage &message)
{
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        // main reports after its application object is gone. That object's
        // connection was an X server's last client, perhaps: a server that
        // resets then drops the connections being set up meanwhile, Qt's
        // among them. The connection that found the display stays open
        // until Qt holds its own, so that the server has a client all the
        // while; one that a reset dropped shows no box.
        std::unique_ptr<DisplayServerConnection> held;
        if (withoutWindow.load() || !displayAnswers(&held))
            return message.defaultAnswer();
        static int argc = 1;
        static char name[] = "ampliro";
        static char *argv[] = {name, nullptr};
        // Not translated: the application object, with every translation,
        // is gone.
        const std::string gone = ProductInfo::productName().toLocal8Bit().toStdString() +
                                 ": the display went away; the message above was not shown in a box.";
        DisplayFaultGuard faults(held ? held->socket() : -1, gone);
        handlerBeforeConnecting = qInstallMessageHandler(&endWhereTheBoxCannotConnect);
        QApplication temporary(argc, argv);
        qInstallMessageHandler(handlerBeforeConnecting);
        faults.release();
        held.reset();
        return execBox(message);
    }
    if (!displayAvailable())
        return message.defaultAnswer();
    if (!qobject_cast<QApplication *>(app) || QThread::currentThread() != app->thread())
        return message.defaultAnswer();
    return execBox(message);
}

} // namespace

int UserMessage::defaultAnswer() const
{
    if (defaultButton != QMessageBox::NoButton)
        return defaultButton;
    for (unsigned bit = QMessageBox::FirstButton; bit <= QMessageBox::LastButton; bit <<= 1) {
        if (buttons & bit)
            return int(bit);
    }
    return QMessageBox::Ok;
}

bool setRunWithoutWindow(bool value)
{
    return withoutWindow.exchange(value);
}

bool runWithoutWindow()
{
    return withoutWindow.load();
}

bool displayAvailable()
{
    if (withoutWindow.load())
        return false;
    if (QGuiApplication::instance())
        return !isHeadlessPlatform(QGuiApplication::platformName());
    return displayAnswers(nullptr);
}

int showUserMessage(const UserMessage &message)
{
    // Each line of the record begins with the program's name (the debug
    // output's); a box titled otherwise than by the program's or the
    // application's name keeps its title after it. The gaps that set a
    // box's paragraphs apart would end a log's entry: the debug output
    // leaves empty lines out.
    const bool titledByProgram = message.title.isEmpty() ||
                                 message.title == QString::fromStdString(debugOutputName()) ||
                                 message.title == ProductInfo::applicationName();
    QString record = titledByProgram ? message.text : message.title + QStringLiteral(": ") + message.text;
    if (!message.informativeText.isEmpty())
        record += QLatin1Char(' ') + message.informativeText;
    debugOutput(record.toStdString());

    const UserMessagePresenter &presenter = presenterSlot();
    if (presenter)
        return presenter(message);
    return showOnScreen(message);
}

UserMessagePresenter setUserMessagePresenter(UserMessagePresenter presenter)
{
    UserMessagePresenter previous = std::move(presenterSlot());
    presenterSlot() = std::move(presenter);
    return previous;
}

UserMessage UserMessage::make(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                              QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    UserMessage message;
    message.icon = icon;
    message.parent = parent;
    message.title = title;
    message.text = text;
    message.buttons = buttons;
    message.defaultButton = defaultButton;
    return message;
}

void showProductMessage(QMessageBox::Icon icon, QWidget *parent, const QString &text)
{
    showUserMessage(UserMessage::make(icon, parent, ProductInfo::productName(), text));
}
