// Message boxes of the shell and the stand-alone host, with a record of
// every message on standard error and no box where nobody could see it.
#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

struct UserMessage
{
    // The code showUserMessage returns for the extra button.
    static constexpr int ActionButton = -2;

    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QWidget *parent = nullptr;
    QString title;
    QString text;
    // How the box reads text and informativeText. Messages name what others
    // wrote (a file's name, a setting's name from its file, a web service's
    // message or a name it sent), so a box reads no markup and loads nothing
    // that markup would name, unless a message built wholly here asks for
    // more.
    Qt::TextFormat textFormat = Qt::PlainText;
    QString informativeText;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
    // NoButton: the first of buttons.
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    // When not empty, one more button with this text and the action role.
    QString actionButtonText;

    // defaultButton, else the lowest standard button in buttons (Ok when
    // there is none).
    int defaultAnswer() const;

    static UserMessage make(QMessageBox::Icon icon, QWidget *parent, const QString &title, const QString &text,
                            QMessageBox::StandardButtons buttons = QMessageBox::Ok,
                            QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
};

// True when a box can be seen: a windowing platform (not "offscreen" or
// "minimal") and, before an application object exists, a display server
// that answers (displayServerReachable) for Qt's default platform, or a
// display named in the environment for another one. Never in a run
// without a window.
bool displayAvailable();

// A run without a window (ampliro -no-ui, ampliro-render) opens no box and
// no dialog, wherever it runs and whatever display the environment names:
// once this is set, at the start of such a run before anything can report,
// every message goes to standard error alone and is answered with its
// default at once, the fatal error after the application object is gone
// and the report of a failed check too. Returns the value it replaces.
bool setRunWithoutWindow(bool withoutWindow);
bool runWithoutWindow();

// Writes the message to standard error (as lines without empty ones
// between them), then shows it modally and returns
// the button pressed (a QMessageBox::StandardButton, or ActionButton).
// When no box can be shown (no display, or a thread other than the
// application's) it returns defaultAnswer() at once. Before an application
// object exists a temporary one is made for the box, so that main can
// report after its own application object is gone.
int showUserMessage(const UserMessage &message);

// A box titled with the product's name, with an Ok button.
void showProductMessage(QMessageBox::Icon icon, QWidget *parent, const QString &text);

// How messages are shown; tests put a recorder here. Returns the presenter
// it replaces; an empty presenter restores the built-in one.
using UserMessagePresenter = std::function<int(const UserMessage &)>;
UserMessagePresenter setUserMessagePresenter(UserMessagePresenter presenter);
