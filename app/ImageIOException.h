// The error of every image-file failure, with a message for the user.
#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

class QIODevice;

// Handlers show message(). what() gives the same text in UTF-8, so that a
// generic std::exception handler (or a test log) shows it too.
class ImageIOException : public std::exception
{
public:
    // The message of a failure code:
    //   0 "Unsupported image format."
    //   1 "Error reading image. Another process may be working on the image."
    //   2 "Image IO Error."
    //   3 "The image may be corrupt."
    //   4 "Only 3 channel RGB images are supported."
    //   5 "Unsupported bit depth."
    //   6 "Image Compression not supported on this version of Windows. Please update WIC library"
    //   7 "Unable to write image. Please make sure it is not open in another application. %1"
    //     with detail in place of %1
    //   any other "General ImageIO error."
    // All translated; detail is used by code 7 only.
    ImageIOException(int code, const QString &detail);
    explicit ImageIOException(int code) : ImageIOException(code, QString()) {}
    // A message taken as it is.
    explicit ImageIOException(const QString &message);

    const QString &message() const { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

    // The text of a code, as the first constructor builds it.
    static QString messageForCode(int code, const QString &detail = QString());

    // A file that could not be opened for reading, by the system's errno:
    // code 1 where another process can be the cause (a file busy or
    // locked), else "Error reading image. <the system's reason>."
    static ImageIOException readFailure(int systemError);
    // A path that names no regular file (description as describeFileType
    // gives it): "Error reading image. It is a named pipe (FIFO), not a
    // regular file."
    static ImageIOException notRegularFile(const QString &description);
    // What an openRegularFile that failed reports: notRegularFile when it
    // named what is at the path, else readFailure.
    static ImageIOException openFailure(int systemError, const QString &notRegular);
    // A path longer than the file-name functions under the readers and
    // writers take (longestPathQtTakes), whose name and suffix they would
    // find wrongly: "The path is <length> characters long, longer than the
    // 32767 the libraries take."
    static ImageIOException pathTooLong(int length);
    // The factories below name a file by its name as shownFileName spells
    // it (a byte that is not UTF-8 as \xFF); they take the name itself.
    // The file at the path is no longer the one that was read: "<name> was
    // changed by another program while it was being enlarged; it was left
    // as it is."
    static ImageIOException changedMeanwhile(const QString &fileName);
    // The file is no longer the one whose pixels the window read when it
    // opened it: "<name> was changed by another program since it was
    // opened; it was left as it is and taken out of the batch. Open it
    // again to enlarge it as it is now."
    static ImageIOException changedSinceOpened(const QString &fileName);
    // The file's path no longer leads to the folder the file was read from
    // (another program moved the folder, or put another folder or a link
    // in its place): "The folder of <name> was moved or replaced by another
    // program while it was being enlarged; nothing was saved."
    static ImageIOException folderChangedMeanwhile(const QString &fileName);
    // The file's folder was deleted before the new file could be made in it
    // or take the file's place: "The folder of <name> was deleted by
    // another program while it was being enlarged; nothing was saved."
    static ImageIOException folderDeletedMeanwhile(const QString &fileName);
    // The new file took the file's place, but the disk did not confirm it
    // (the folder's flush after the rename failed): "<name> was written,
    // but the disk did not confirm it: <reason>."
    static ImageIOException replacedUnconfirmed(const QString &fileName, const QString &reason);
    // The run was asked to stop (Ctrl+C, SIGTERM) before the new file took
    // the file's place, and left it as it was: a cancel, not a failure
    // (stoppedByRequest()). "<name> was left as it was: the run was asked
    // to stop before it was saved."
    static ImageIOException stoppedBeforeSaved(const QString &fileName);
    // Whether this is stoppedBeforeSaved's.
    bool stoppedByRequest() const { return m_stoppedByRequest; }
    // A failed save with its detail: code 7 where another process can be
    // the cause, else "Unable to write image. <detail>", so that a full
    // disk or a folder without write permission is not blamed on another
    // application. systemError 0: a failure of the encoder itself.
    static ImageIOException writeFailure(const QString &detail, int systemError);
    // The errno of the first failure of a ReplacementFile; 0 for any other
    // device or when none failed.
    static int systemErrorOf(const QIODevice &device);
    // Whether a system error can come from another process holding the file.
    static bool mayBeAnotherProcess(int systemError);

private:
    QString m_message;
    QByteArray m_utf8;
    bool m_stoppedByRequest = false;
};
