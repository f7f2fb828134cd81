// Fatal-error boxes.
#include "app/FatalErrorBox.h"

#include "app/UserMessage.h"

void showFatalErrorBox(const std::string &captionUtf8, const std::string &textUtf8, QWidget *owner)
{
    UserMessage message;
    message.parent = owner;
    // The size goes along with the pointer, here and for the text, because fromUtf8 given a
    // pointer alone stops at the first NUL.
    message.title = QString::fromUtf8(captionUtf8.data(), int(captionUtf8.size()));
    message.text = QString::fromUtf8(textUtf8.data(), int(textUtf8.size()));
    message.buttons = QMessageBox::Ok;
    showUserMessage(message);
}
