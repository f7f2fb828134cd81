// Messages of image-file failures.
#include "app/ImageIOException.h"

#include "platform/FileNameCodec.h"
#include "platform/PathLookup.h"
#include "platform/ReplacementFile.h"

#include <QCoreApplication>

#include <cerrno>

namespace {

QString tr(const char *text)
{
    return QCoreApplication::translate("ImageIO", text);
}

} // namespace

ImageIOException::ImageIOException(int code, const QString &detail)
    : ImageIOException(messageForCode(code, detail))
{
}

ImageIOException::ImageIOException(const QString &message)
    : m_message(message), m_utf8(message.toUtf8())
{
}

QString ImageIOException::messageForCode(int code, const QString &detail)
{
    switch (code) {
    case 0:
        return tr("Unsupported image format.");
    case 1:
        return tr("Error reading image. Another process may be working on the image.");
    case 2:
        return tr("Image IO Error.");
    case 3:
        return tr("The image may be corrupt.");
    case 4:
        return tr("Only 3 channel RGB images are supported.");
    case 5:
        return tr("Unsupported bit depth.");
    case 6:
        return tr("Image Compression not supported on this version of Windows. Please update WIC "
                  "library");
    case 7:
        return tr("Unable to write image. Please make sure it is not open in another application. "
                  "%1")
            .arg(detail);
    default:
        return tr("General ImageIO error.");
    }
}

bool ImageIOException::mayBeAnotherProcess(int systemError)
{
    return systemError == EBUSY || systemError == ETXTBSY || systemError == EAGAIN ||
           systemError == EWOULDBLOCK || systemError == ENOLCK;
}

ImageIOException ImageIOException::readFailure(int systemError)
{
    if (mayBeAnotherProcess(systemError))
        return ImageIOException(1);
    return ImageIOException(tr("Error reading image. %1.").arg(qt_error_string(systemError)));
}

ImageIOException ImageIOException::notRegularFile(const QString &description)
{
    return ImageIOException(tr("Error reading image. It is %1, not a regular file.").arg(description));
}

ImageIOException ImageIOException::pathTooLong(int length)
{
    return ImageIOException(tr("The path is %1 characters long, longer than the %2 the libraries take.")
                                .arg(length)
                                .arg(longestPathQtTakes));
}

ImageIOException ImageIOException::changedMeanwhile(const QString &fileName)
{
    return ImageIOException(tr("%1 was changed by another program while it was being enlarged; it was left as it is.")
                                .arg(shownFileName(fileName)));
}

ImageIOException ImageIOException::changedSinceOpened(const QString &fileName)
{
    return ImageIOException(tr("%1 was changed by another program since it was opened; it was left as it is and "
                               "taken out of the batch. Open it again to enlarge it as it is now.")
                                .arg(shownFileName(fileName)));
}

ImageIOException ImageIOException::folderChangedMeanwhile(const QString &fileName)
{
    return ImageIOException(
        tr("The folder of %1 was moved or replaced by another program while it was being enlarged; nothing was "
           "saved.")
            .arg(shownFileName(fileName)));
}

ImageIOException ImageIOException::folderDeletedMeanwhile(const QString &fileName)
{
    return ImageIOException(
        tr("The folder of %1 was deleted by another program while it was being enlarged; nothing was saved.")
            .arg(shownFileName(fileName)));
}

ImageIOException ImageIOException::replacedUnconfirmed(const QString &fileName, const QString &reason)
{
    return ImageIOException(
        tr("%1 was written, but the disk did not confirm it: %2.").arg(shownFileName(fileName), reason));
}

ImageIOException ImageIOException::stoppedBeforeSaved(const QString &fileName)
{
    ImageIOException stopped(
        tr("%1 was left as it was: the run was asked to stop before it was saved.").arg(shownFileName(fileName)));
    stopped.m_stoppedByRequest = true;
    return stopped;
}

ImageIOException ImageIOException::writeFailure(const QString &detail, int systemError)
{
    if (mayBeAnotherProcess(systemError))
        return ImageIOException(7, detail);
    return ImageIOException(tr("Unable to write image. %1").arg(detail));
}

int ImageIOException::systemErrorOf(const QIODevice &device)
{
    const auto *file = dynamic_cast<const ReplacementFile *>(&device);
    return file ? file->systemError() : 0;
}

ImageIOException ImageIOException::openFailure(int systemError, const QString &notRegular)
{
    return notRegular.isEmpty() ? readFailure(systemError) : notRegularFile(notRegular);
}
