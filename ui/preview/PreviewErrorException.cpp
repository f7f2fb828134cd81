// The texts of the preview's errors.
#include "ui/preview/PreviewErrorException.h"

#include "app/UserMessage.h"

#include <QApplication>
#include <QObject>

// Turns the error codes of the preview into translated texts and puts them in a critical message
// box. Only -1 and -108 have a text here; another code is kept but leaves the message empty.
PreviewErrorException::PreviewErrorException(int errorCode) : code(errorCode)
{
    if (errorCode == -1)
        message = QObject::tr("A general error occurred during previewing.  Restarting the application may "
                              "fix the problem.");
    else if (errorCode == -108)
        message = QObject::tr("The filter ran out of available memory while rendering the preview image.");
}

PreviewErrorException PreviewErrorException::threadsRefused(int wanted, const QString &reason)
{
    PreviewErrorException e(-1);
    // The value keeps the code -1 of a general failure; only its text is replaced, by one with the
    // thread count and the reason.
    e.message = QObject::tr("The preview cannot be rendered: too few threads can be started: 0 of the %1 it runs "
                            "on ran (%2); the limit of processes (ulimit -u) or of memory (ulimit -v) may be too "
                            "low.")
                    .arg(QString::number(wanted), reason);
    return e;
}

void showPreviewError(const PreviewErrorException &e)
{
    showProductMessage(QMessageBox::Critical, QApplication::focusWidget(), e.message);
}
