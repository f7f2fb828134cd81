// The texts of the preview's errors.
#include "ui/preview/PreviewErrorException.h"

#include <QObject>

PreviewErrorException::PreviewErrorException(int errorCode) : code(errorCode)
{
    if (errorCode == -1)
        message = QObject::tr("A general error occurred during previewing.  Restarting the application may "
                              "fix the problem.");
    else if (errorCode == -108)
        message = QObject::tr("The filter ran out of available memory while rendering the preview image.");
}
