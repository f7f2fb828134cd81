// Reading a setting file's bytes: one descriptor, checked for its type, read up to the size limit.
#include "filter/SettingDocument.h"

#include "platform/FileIdentity.h"

#include <QCoreApplication>

#include <algorithm>
#include <cerrno>

#include <sys/stat.h>
#include <unistd.h>

QString SettingFileProblem::text() const
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("SettingDocument", text); };
    if (!notRegular.isEmpty())
        return tr("it is %1, not a file").arg(notRegular);
    if (tooLargeSize >= 0)
        return tr("too large: %1 bytes, the limit is %2")
            .arg(QString::number(tooLargeSize), QString::number(MaxSettingDocumentSize));
    return qt_error_string(systemError);
}

namespace {

// The bytes of the setting file open at fd (which is closed), as
// readSettingDocumentBytes reads them; fd -1 is an open that failed, with
// why already filled by it.
bool readOpenedSettingDocument(int fd, QByteArray &bytes, SettingFileProblem &why)
{
    if (fd < 0) {
        // Neither filled: something came and went between two looks.
        if (why.systemError == 0 && why.notRegular.isEmpty())
            why.systemError = EIO;
        return false;
    }
    const auto sizeOf = [fd](qint64 fallback) {
        struct stat status;
        return ::fstat(fd, &status) == 0 ? std::max(qint64(status.st_size), fallback) : fallback;
    };
    qint64 size = sizeOf(0);
    QByteArray read;
    if (size <= MaxSettingDocumentSize) {
        // One byte past the limit shows a file that grew since its size
        // was taken.
        char chunk[64 * 1024];
        while (read.size() <= MaxSettingDocumentSize) {
            const qint64 room = MaxSettingDocumentSize + 1 - read.size();
            const ssize_t got = ::read(fd, chunk, size_t(std::min<qint64>(qint64(sizeof chunk), room)));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0) {
                why.systemError = errno;
                ::close(fd);
                return false;
            }
            if (got == 0)
                break;
            read.append(chunk, int(got));
        }
        if (read.size() > MaxSettingDocumentSize)
            size = sizeOf(read.size());
    }
    ::close(fd);
    if (size > MaxSettingDocumentSize) {
        why.tooLargeSize = size;
        return false;
    }
    bytes = read;
    return true;
}

} // namespace

bool readSettingDocumentBytes(const QString &path, QByteArray &bytes, SettingFileProblem *problem)
{
    SettingFileProblem local;
    SettingFileProblem &why = problem ? *problem : local;
    why = SettingFileProblem();
    // One descriptor, checked for its type where it was opened: the name
    // is never looked up again, so nothing put in the file's place meanwhile
    // (a named pipe) is read, or waited on.
    return readOpenedSettingDocument(openRegularFile(path, why.systemError, why.notRegular), bytes, why);
}

bool readSettingDocumentBytesAt(int folder, const QByteArray &name, QByteArray &bytes, SettingFileProblem *problem)
{
    SettingFileProblem local;
    SettingFileProblem &why = problem ? *problem : local;
    why = SettingFileProblem();
    return readOpenedSettingDocument(openRegularFileAt(folder, name, true, why.systemError, why.notRegular), bytes,
                                     why);
}
