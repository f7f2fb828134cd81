// File identity and non-blocking opens on Linux.
#include "platform/FileIdentity.h"

#include "platform/PathLookup.h"

#include <QCoreApplication>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

FileIdentity FileIdentity::of(const struct stat &status)
{
    FileIdentity id;
    id.known = true;
    id.device = quint64(status.st_dev);
    id.inode = quint64(status.st_ino);
    id.size = qint64(status.st_size);
    id.modifiedSeconds = qint64(status.st_mtim.tv_sec);
    id.modifiedNanoseconds = qint64(status.st_mtim.tv_nsec);
    return id;
}

FileIdentity FileIdentity::ofPath(const QString &path)
{
    struct stat status;
    if (!pathStatus(path, status)) {
        FileIdentity none;
        none.absent = errno == ENOENT;
        return none;
    }
    return of(status);
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    return known == other.known && device == other.device && inode == other.inode && size == other.size &&
           modifiedSeconds == other.modifiedSeconds && modifiedNanoseconds == other.modifiedNanoseconds;
}

QString describeFileType(mode_t mode)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("FileIdentity", text); };
    if (S_ISREG(mode))
        return QString();
    if (S_ISFIFO(mode))
        return tr("a named pipe (FIFO)");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return tr("a device");
    if (S_ISDIR(mode))
        return tr("a folder");
    if (S_ISSOCK(mode))
        return tr("a socket");
    if (S_ISLNK(mode))
        return tr("a symbolic link");
    return tr("not a regular file");
}

int openRegularFile(const QString &path, int &systemError, QString &notRegular, FileIdentity *identity)
{
    const PathLookup lookup(path);
    if (lookup.folder() == -1) {
        notRegular.clear();
        systemError = lookup.error();
        return -1;
    }
    return openRegularFileAt(lookup.folder(), lookup.rest(), true, systemError, notRegular, identity);
}

int openRegularFileAt(int folder, const QByteArray &name, bool followLink, int &systemError, QString &notRegular,
                      FileIdentity *identity)
{
    systemError = 0;
    notRegular.clear();
    struct stat status;
    if (::fstatat(folder, name.constData(), &status, followLink ? 0 : AT_SYMLINK_NOFOLLOW) != 0) {
        systemError = errno;
        return -1;
    }
    notRegular = describeFileType(status.st_mode);
    if (!notRegular.isEmpty())
        return -1;
    // O_NONBLOCK: what the check above passed may have been swapped for a
    // pipe since, and opening a pipe waits for a writer. O_NOCTTY: a
    // terminal put there never becomes ours.
    const int fd = ::openat(folder, name.constData(),
                            O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
    if (fd < 0) {
        systemError = errno;
        // A link put at the name since the look above.
        if (!followLink && systemError == ELOOP) {
            systemError = 0;
            notRegular = describeFileType(S_IFLNK);
        }
        return -1;
    }
    if (::fstat(fd, &status) != 0) {
        systemError = errno;
        ::close(fd);
        return -1;
    }
    notRegular = describeFileType(status.st_mode);
    if (!notRegular.isEmpty()) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; cleared so that whoever
    // reads the descriptor sees ordinary reads.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    if (identity)
        *identity = FileIdentity::of(status);
    return fd;
}
