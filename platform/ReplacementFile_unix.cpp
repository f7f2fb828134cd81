// File replacement on Linux: O_TMPFILE (or an O_EXCL hidden file), fsync,
// linkat and rename(2).
#include "platform/ReplacementFile.h"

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
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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

bool ReplacementFile::fail(int error)
{
    if (m_errno == 0) {
        m_errno = error != 0 ? error : EIO;
        setErrorString(qt_error_string(m_errno));
    }
    return false;
}

bool ReplacementFile::failCommit(int error)
{
    fail(error);
    discard();
    return false;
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
    const QString folder = QFileInfo(m_targetPath).absolutePath();
    removeStaleTemporaries(folder);

    m_fd = ::open(QFile::encodeName(folder).constData(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd < 0 && isUnsupported(errno)) {
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QString name = makeTemporaryName(m_targetPath);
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
    const QByteArray target = QFile::encodeName(m_targetPath);

    struct stat st;
    if (::stat(target.constData(), &st) == 0) {
        if (::fchmod(m_fd, st.st_mode & 07777) != 0)
            return failCommit(errno);
        // Only a privileged process may give the file away; others keep
        // their own ownership, as with any rewritten file.
        if (::fchown(m_fd, st.st_uid, st.st_gid) != 0)
            errno = 0;
    }
    // Without the flush a crash soon after the rename can leave an empty
    // file under the original's name; and a disk that fills up only now
    // (delayed allocation) says so here.
    if (systemSync(m_fd) != 0)
        return failCommit(errno);

    if (m_namedPath.isEmpty()) {
        // The unnamed file gets a hidden name for the moment between link
        // and rename: a kill there leaves a file that the next save into
        // the folder recognises.
        const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
        for (int attempt = 0; attempt < 100 && m_namedPath.isEmpty(); ++attempt) {
            const QString name = makeTemporaryName(m_targetPath);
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
    syncFolder(QFileInfo(m_targetPath).absolutePath());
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
