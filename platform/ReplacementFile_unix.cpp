// File replacement on Linux: O_TMPFILE (or an O_EXCL hidden file), fsync,
// linkat and rename(2).
#include "platform/ReplacementFile.h"

#include "platform/Interruption.h"
#include "platform/ProcessIdentity.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSet>
#include <QSysInfo>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace {

// Hidden files are named ".<base>~ampliro.<host>.<pid>.<start>.<random>"
// and the target's suffix: a save after a kill tells its own host's dead
// writers by the process id and start time (a newer process that was
// given the same id started later), and leaves other hosts' files alone
// on a shared folder.
const char marker[] = "~ampliro";

QString hostTag()
{
    // FNV-1a of the host name: short, fixed width, no separators.
    const QByteArray name = QSysInfo::machineHostName().toUtf8();
    quint32 h = 2166136261u;
    for (const char c : name) {
        h ^= quint8(c);
        h *= 16777619u;
    }
    return QStringLiteral("%1").arg(h, 8, 16, QLatin1Char('0'));
}

const QRegularExpression &temporaryPattern()
{
    static const QRegularExpression pattern(
        QStringLiteral("^\\..*~ampliro\\.([0-9a-f]{8})\\.([0-9]+)\\.([0-9]+)\\.[a-z0-9]{8}(\\.[^.]*)?$"));
    return pattern;
}

QString makeTemporaryName(const QString &targetPath)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 8; ++i)
        random += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    static const ProcessIdentity self = ProcessIdentity::current();
    const QFileInfo target(targetPath);
    QString name = QStringLiteral("%1/.%2%3.%4.%5.%6.%7")
                       .arg(target.absolutePath(), target.completeBaseName(), QLatin1String(marker), hostTag())
                       .arg(self.pid)
                       .arg(self.startTime)
                       .arg(random);
    if (!target.suffix().isEmpty())
        name += QLatin1Char('.') + target.suffix();
    return name;
}

bool isUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

void syncFolder(const QString &folder)
{
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The rename is done; a folder that cannot be flushed changes nothing
    // of its outcome.
    ::fsync(fd);
    ::close(fd);
}

} // namespace

ReplacementFile::ReplacementFile(const QString &targetPath) : m_targetPath(targetPath) {}

ReplacementFile::~ReplacementFile()
{
    discard();
}

bool ReplacementFile::fail(int error, const QString &reason)
{
    if (m_errno == 0) {
        m_errno = error != 0 ? error : EIO;
        setErrorString(reason.isEmpty() ? qt_error_string(m_errno) : reason);
    }
    return false;
}

bool ReplacementFile::failCommit(int error, const QString &reason)
{
    fail(error, reason);
    discard();
    return false;
}

bool ReplacementFile::resolveTarget()
{
    const QByteArray target = QFile::encodeName(m_targetPath);
    struct stat status;
    if (::lstat(target.constData(), &status) == 0 && S_ISLNK(status.st_mode)) {
        // Saved through the link: the file it leads to is replaced, in its
        // own folder, and the link keeps leading there.
        char *resolved = ::realpath(target.constData(), nullptr);
        if (!resolved)
            return fail(errno);
        m_replacedPath = QFile::decodeName(resolved);
        std::free(resolved);
        return true;
    }
    m_replacedPath = QFileInfo(m_targetPath).absoluteFilePath();
    return true;
}

bool ReplacementFile::checkReplaceable()
{
    const QByteArray target = QFile::encodeName(m_replacedPath);
    struct stat status;
    if (::stat(target.constData(), &status) != 0)
        return errno == ENOENT ? true : fail(errno);
    if (S_ISDIR(status.st_mode))
        return fail(EISDIR);
    const QString type = describeFileType(status.st_mode);
    if (!type.isEmpty())
        return fail(EINVAL, QStringLiteral("%1 (%2)").arg(qt_error_string(EINVAL), type));
    // Not even the owner may replace an immutable or append-only file.
    const int fd = ::open(target.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd >= 0) {
        int flags = 0;
        const bool known = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        ::close(fd);
        if (known && (flags & (FS_IMMUTABLE_FL | FS_APPEND_FL)))
            return fail(EACCES, QStringLiteral("%1 (%2)").arg(
                                    qt_error_string(EACCES),
                                    (flags & FS_IMMUTABLE_FL) ? QStringLiteral("the file is marked immutable")
                                                              : QStringLiteral("the file is marked append-only")));
    }
    // The rename needs only the folder's permission; the file's own says
    // whether its owner wants it changed.
    if (::faccessat(AT_FDCWD, target.constData(), W_OK, AT_EACCESS) != 0)
        return fail(errno == EPERM ? EACCES : errno);
    return true;
}

bool ReplacementFile::copyAttributes()
{
    const QByteArray target = QFile::encodeName(m_replacedPath);
    ssize_t size = ::listxattr(target.constData(), nullptr, 0);
    if (size <= 0)
        return true; // none, or a file system without them
    std::vector<char> names(std::size_t(size) + 1);
    size = ::listxattr(target.constData(), names.data(), names.size());
    if (size < 0)
        return failCommit(errno);
    std::vector<char> value;
    for (ssize_t at = 0; at < size;) {
        const char *name = names.data() + at;
        at += ssize_t(std::strlen(name)) + 1;
        // The user's own attributes must come along; the system's
        // (security labels, trusted ones) only where this process may set
        // them.
        const bool mandatory = std::strncmp(name, "user.", 5) == 0;
        ssize_t length = ::getxattr(target.constData(), name, nullptr, 0);
        if (length >= 0) {
            value.resize(std::size_t(length) + 1);
            length = ::getxattr(target.constData(), name, value.data(), value.size());
        }
        if (length < 0 || ::fsetxattr(m_fd, name, value.data(), std::size_t(length), 0) != 0) {
            if (mandatory)
                return failCommit(errno);
        }
    }
    return true;
}

void ReplacementFile::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    if (!m_namedPath.isEmpty()) {
        ::unlink(QFile::encodeName(m_namedPath).constData());
        m_namedPath.clear();
    }
    if (isOpen())
        QIODevice::close();
}

void ReplacementFile::close()
{
    discard();
}

bool ReplacementFile::create()
{
    discard();
    m_errno = 0;
    m_targetChanged = false;
    if (!resolveTarget() || !checkReplaceable())
        return false;
    const QString folder = QFileInfo(m_replacedPath).absolutePath();
    removeStaleTemporaries(folder);

    m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd < 0 && isUnsupported(errno)) {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QString name = makeTemporaryName(m_replacedPath);
            // 0666 lets the umask decide, as for any new file of the user.
            m_fd = ::open(QFile::encodeName(name).constData(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (m_fd >= 0)
                m_namedPath = name;
            else if (errno != EEXIST)
                break;
        }
    }
    if (m_fd < 0)
        return fail(errno);
    return QIODevice::open(QIODevice::ReadWrite | QIODevice::Unbuffered);
}

qint64 ReplacementFile::writeData(const char *data, qint64 size)
{
    if (m_fd < 0 || m_errno != 0)
        return -1;
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = systemWrite(m_fd, data + done, size_t(size - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that takes nothing would loop for ever.
            fail(n < 0 ? errno : ENOSPC);
            return -1;
        }
        done += n;
    }
    return done;
}

qint64 ReplacementFile::readData(char *data, qint64 maxSize)
{
    if (m_fd < 0 || m_errno != 0)
        return -1;
    for (;;) {
        const ssize_t n = ::read(m_fd, data, size_t(maxSize));
        if (n >= 0)
            return n;
        if (errno != EINTR) {
            fail(errno);
            return -1;
        }
    }
}

bool ReplacementFile::seek(qint64 position)
{
    if (m_fd < 0 || m_errno != 0)
        return false;
    if (::lseek(m_fd, off_t(position), SEEK_SET) < 0)
        return fail(errno);
    return QIODevice::seek(position);
}

qint64 ReplacementFile::size() const
{
    struct stat st;
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0)
        return 0;
    return qint64(st.st_size);
}

ssize_t ReplacementFile::systemWrite(int fd, const char *data, size_t size)
{
    return ::write(fd, data, size);
}

int ReplacementFile::systemSync(int fd)
{
    return ::fsync(fd);
}

int ReplacementFile::systemClose(int fd)
{
    return ::close(fd);
}

bool ReplacementFile::commit()
{
    if (m_fd < 0)
        return failCommit(m_errno != 0 ? m_errno : EBADF);
    if (m_errno != 0)
        return failCommit(m_errno);
    if (m_replacedPath.isEmpty())
        return failCommit(EBADF);
    const QByteArray target = QFile::encodeName(m_replacedPath);

    struct stat st;
    if (::stat(target.constData(), &st) == 0) {
        if (::fchmod(m_fd, st.st_mode & 07777) != 0)
            return failCommit(errno);
        // Only a privileged process may give the file away; others keep
        // their own ownership, as with any rewritten file.
        if (::fchown(m_fd, st.st_uid, st.st_gid) != 0)
            errno = 0;
        if (!copyAttributes())
            return false;
    }
    // Without the flush a crash soon after the rename can leave an empty
    // file under the original's name; and a disk that fills up only now
    // (delayed allocation) says so here.
    if (systemSync(m_fd) != 0)
        return failCommit(errno);

    // The last moment to leave the target as it is: the user may have taken
    // its permission away during the render, another program may have
    // changed it, or the run been told to stop. Checked before the file
    // gets its hidden name, so that only link, close and rename lie between
    // that name and the photo's.
    if (!checkReplaceable())
        return failCommit(m_errno);
    if (m_expected.known && FileIdentity::ofPath(m_replacedPath) != m_expected) {
        m_targetChanged = true;
        return failCommit(ESTALE, QStringLiteral("the file was changed by another program"));
    }
    if (interruptRequested())
        return failCommit(EINTR, QStringLiteral("the run was interrupted"));

    if (m_namedPath.isEmpty()) {
        // The unnamed file gets a hidden name for the moment between link
        // and rename: a kill there leaves a file that the next save into
        // the folder recognises.
        const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
        for (int attempt = 0; attempt < 100 && m_namedPath.isEmpty(); ++attempt) {
            const QString name = makeTemporaryName(m_replacedPath);
            const QByteArray encoded = QFile::encodeName(name);
            int r = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, encoded.constData(), AT_SYMLINK_FOLLOW);
            if (r != 0 && errno == ENOENT)
                r = ::linkat(m_fd, "", AT_FDCWD, encoded.constData(), AT_EMPTY_PATH);
            if (r == 0)
                m_namedPath = name;
            else if (errno != EEXIST)
                return failCommit(errno);
        }
        if (m_namedPath.isEmpty())
            return failCommit(EEXIST);
    }

    const int fd = m_fd;
    m_fd = -1;
    if (systemClose(fd) != 0)
        return failCommit(errno);
    if (std::rename(QFile::encodeName(m_namedPath).constData(), target.constData()) != 0)
        return failCommit(errno);
    m_namedPath.clear();
    QIODevice::close();
    syncFolder(QFileInfo(m_replacedPath).absolutePath());
    return true;
}

bool ReplacementFile::isTemporaryName(const QString &fileName)
{
    return fileName.contains(QLatin1String(marker)) && temporaryPattern().match(fileName).hasMatch();
}

void ReplacementFile::removeStaleTemporaries(const QString &folder)
{
    static QMutex mutex;
    static QSet<QString> seen;
    const QString canonical = QFileInfo(folder).absoluteFilePath();
    {
        QMutexLocker lock(&mutex);
        if (seen.contains(canonical))
            return;
        seen.insert(canonical);
    }
    const QString host = hostTag();
    const QStringList names =
        QDir(canonical).entryList({QStringLiteral(".*~ampliro.*")}, QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &name : names) {
        const QRegularExpressionMatch match = temporaryPattern().match(name);
        if (!match.hasMatch() || match.captured(1) != host)
            continue;
        ProcessIdentity writer;
        writer.pid = match.captured(2).toLongLong();
        writer.startTime = match.captured(3).toULongLong();
        if (writer.pid > 0 && !writer.isRunning())
            ::unlink(QFile::encodeName(canonical + QLatin1Char('/') + name).constData());
    }
}

QString ReplacementFile::temporaryPathFor(const QString &targetPath)
{
    return makeTemporaryName(targetPath);
}
