// File replacement on POSIX systems: O_EXCL creation, fsync and rename(2).
#include "platform/FileReplacement.h"

#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString systemError(int code)
{
    return QStringLiteral("%1 (%2)").arg(code).arg(QString::fromLocal8Bit(std::strerror(code)));
}

QString randomPart()
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString s;
    for (int i = 0; i < 8; ++i)
        s += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    return s;
}

bool syncPath(const QByteArray &path, int flags)
{
    const int fd = ::open(path.constData(), flags | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

} // namespace

QString FileReplacement::createTemporary(const QString &targetPath, QString *error)
{
    const QFileInfo target(targetPath);
    const QString folder = target.absolutePath();
    const QString suffix = target.suffix();
    int lastError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        QString name = QStringLiteral("%1/.%2.%3").arg(folder, target.completeBaseName(), randomPart());
        if (!suffix.isEmpty())
            name += QLatin1Char('.') + suffix;
        // 0666 lets the umask decide, as for any new file of the user.
        const int fd = ::open(QFile::encodeName(name).constData(),
                              O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            ::close(fd);
            return name;
        }
        lastError = errno;
        if (lastError != EEXIST)
            break;
    }
    if (error)
        *error = systemError(lastError);
    return QString();
}

bool FileReplacement::replace(const QString &tempPath, const QString &targetPath, QString *error)
{
    const QByteArray temp = QFile::encodeName(tempPath);
    const QByteArray target = QFile::encodeName(targetPath);

    struct stat st;
    if (::stat(target.constData(), &st) == 0) {
        if (::chmod(temp.constData(), st.st_mode & 07777) != 0) {
            if (error)
                *error = systemError(errno);
            return false;
        }
        // Only a privileged process may give the file away; others keep
        // their own ownership, as with any rewritten file.
        if (::chown(temp.constData(), st.st_uid, st.st_gid) != 0)
            errno = 0;
    }
    // Without the flush a crash soon after the rename can leave an empty
    // file under the original's name on some file systems.
    if (!syncPath(temp, O_RDONLY)) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    if (std::rename(temp.constData(), target.constData()) != 0) {
        if (error)
            *error = systemError(errno);
        return false;
    }
    syncPath(QFile::encodeName(QFileInfo(targetPath).absolutePath()), O_RDONLY | O_DIRECTORY);
    return true;
}
