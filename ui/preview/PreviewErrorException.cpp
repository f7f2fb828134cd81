// The texts of the preview's errors.
#include "ui/preview/PreviewErrorException.h"

#include "app/UserMessage.h"

#include <QApplication>
#include <QObject>

PreviewErrorException::PreviewErrorException(int errorCode) : code(errorCode)
{
    if (errorCode == -1)
        message = QObject::tr("A general error occurred during previewing.  Restarting the application may "
                              "fix the problem.");
    else if (errorCode == -108)
        message = QObject::tr("The filter ran out of available memory while rendering the preview image.");
}

void showPreviewError(const PreviewErrorException &e)
{
    showProductMessage(QMessageBox::Critical, QApplication::focusWidget(), e.message);
}
