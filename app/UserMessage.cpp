// Message boxes that also go to standard error.
#include "app/UserMessage.h"

#include "app/TextAsWritten.h"
#include "platform/Debugger.h"
#include "platform/DisplayServer.h"
#include "platform/ProductInfo.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPushButton>
#include <QThread>

#include <atomic>
#include <memory>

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
    QMessageBox box(message.icon, message.title, QString(), message.buttons, message.parent);
    // The format before the text: the text is never taken for rich text,
    // not even for a moment.
    box.setTextFormat(message.textFormat);
    box.setText(message.text);
    // The box reads its informative text in Qt::AutoText whatever the
    // format of its text: a plain message says it as written there too.
    if (!message.informativeText.isEmpty())
        box.setInformativeText(message.textFormat == Qt::PlainText ? textAsWritten(message.informativeText)
                                                                   : message.informativeText);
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

int showOnScreen(const UserMessage &message)
{
    if (!displayAvailable())
        return message.defaultAnswer();
    QCoreApplication *app = QCoreApplication::instance();
    if (!app) {
        // main reports after its application object is gone.
        static int argc = 1;
        static char name[] = "ampliro";
        static char *argv[] = {name, nullptr};
        QApplication temporary(argc, argv);
        return execBox(message);
    }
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
    const QString platform = qEnvironmentVariable("QT_QPA_PLATFORM");
    if (isHeadlessPlatform(platform))
        return false;
    // A temporary application object on a display that does not answer
    // would end the process.
    if (platform.isEmpty() || platform.startsWith(QLatin1String("xcb")))
        return displayServerReachable();
    return !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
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
