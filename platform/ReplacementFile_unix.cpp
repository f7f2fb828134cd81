// File replacement on Linux: O_TMPFILE (or an O_EXCL hidden file), fsync,
// linkat and renameat(2) (renameat2 where the name must be free), all in
// the target's open folder.
#include "platform/ReplacementFile.h"

#include "platform/FileNameCodec.h"
#include "platform/Interruption.h"
#include "platform/ProcessIdentity.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSysInfo>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <dirent.h>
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
// on a shared folder. Where that name is longer than the folder allows
// (a target's name near the limit), the short form
// ".<the name's beginning>~ampliro-<tag>.<host>.<pid>.<start>.<random>"
// takes its place: the tag, taken from the target's whole name, tells
// whose it is, and as much of the name as fits shows it.
const char marker[] = "~ampliro";
const char shortMarker[] = "~ampliro-";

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

// The tag of a target's name in the short form: 16 hex digits of its
// SHA-256.
QByteArray nameTag(const QByteArray &targetName)
{
    return QCryptographicHash::hash(targetName, QCryptographicHash::Sha256).left(8).toHex();
}

const QRegularExpression &temporaryPattern()
{
    static const QRegularExpression pattern(QStringLiteral(
        "^\\..*~ampliro(\\.|-[0-9a-f]{16}\\.)([0-9a-f]{8})\\.([0-9]+)\\.([0-9]+)\\.[a-z0-9]{8}(\\.[^.]*)?$"));
    return pattern;
}

// The parts of a hidden file's name around the writer's part: ".<base>"
// before the marker, and the target's suffix with its dot after.
struct HiddenNameParts
{
    QString front;
    QString back;
};

HiddenNameParts hiddenNameParts(const QString &targetName)
{
    const QFileInfo target(targetName);
    HiddenNameParts parts;
    parts.front = QLatin1Char('.') + target.completeBaseName() + QLatin1String(marker) + QLatin1Char('.');
    if (!target.suffix().isEmpty())
        parts.back = QLatin1Char('.') + target.suffix();
    return parts;
}

// The longest name, in bytes, that the file system of folder takes.
long nameLimit(int folder)
{
    const long limit = ::fpathconf(folder, _PC_NAME_MAX);
    return limit > 0 ? limit : long(NAME_MAX);
}

// A new hidden name for the target's name (the system's bytes) of at most
// limit bytes where the short form fits in it.
QByteArray makeTemporaryName(const QByteArray &targetName, long limit)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    QString random;
    for (int i = 0; i < 8; ++i)
        random += QLatin1Char(letters[QRandomGenerator::global()->bounded(36)]);
    static const ProcessIdentity self = ProcessIdentity::current();
    const QByteArray writer = QFile::encodeName(hostTag() + QLatin1Char('.') + QString::number(self.pid) +
                                                QLatin1Char('.') + QString::number(self.startTime) +
                                                QLatin1Char('.') + random);
    const HiddenNameParts parts = hiddenNameParts(QFile::decodeName(targetName));
    const QByteArray full = QFile::encodeName(parts.front) + writer + QFile::encodeName(parts.back);
    if (full.size() <= limit)
        return full;
    const QByteArray tail = shortMarker + nameTag(targetName) + '.' + writer;
    int keep = int(qBound(0L, limit - 1 - long(tail.size()), long(targetName.size())));
    // Not in the middle of a character.
    while (keep > 0 && (quint8(targetName.at(keep)) & 0xc0) == 0x80)
        --keep;
    return '.' + targetName.left(keep) + tail;
}

bool isUnsupported(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOSYS;
}

// A descriptor of the regular file at name in folder, opened without
// following a link and without waiting, for looking at its flags and
// attributes; -1 when it cannot be opened for reading or is no regular
// file (any more).
int openForLooking(int folder, const QByteArray &name)
{
    const int fd = ::openat(folder, name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    struct stat status;
    if (fd >= 0 && (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(fd);
        errno = EINVAL;
        return -1;
    }
    return fd;
}

} // namespace

ReplacementFile::ReplacementFile(const QString &targetPath) : m_targetPath(targetPath) {}

ReplacementFile::ReplacementFile(const FileLocation &target)
    : m_targetPath(target.path()), m_location(target), m_locate(false)
{
}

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

bool ReplacementFile::folderDeleted()
{
    // A deleted folder stays open, with no name left: nothing can be made
    // in it (a system says so with EPERM, ENOENT or another reason).
    struct stat status;
    if (::fstat(m_location.folder(), &status) != 0 || status.st_nlink != 0)
        return false;
    m_folderGone = true;
    fail(ENOENT, QStringLiteral("its folder was deleted by another program"));
    return true;
}

bool ReplacementFile::checkReplaceable()
{
    const int folder = m_location.folder();
    const QByteArray &name = m_location.name();
    struct stat status;
    if (!m_location.status(status))
        return errno == ENOENT ? true : fail(errno);
    if (S_ISDIR(status.st_mode))
        return fail(EISDIR);
    const QString type = describeFileType(status.st_mode);
    if (!type.isEmpty())
        return fail(EINVAL, QStringLiteral("%1 (%2)").arg(qt_error_string(EINVAL), type));
    // Not even the owner may replace an immutable or append-only file.
    const int fd = openForLooking(folder, name);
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
    if (::faccessat(folder, name.constData(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0)
        return fail(errno == EPERM ? EACCES : errno);
    return true;
}

namespace {

// Whether an extended attribute is one the user's photo must keep: the
// user's own attributes and the access lists.
bool isMandatoryAttribute(const char *attribute)
{
    return std::strncmp(attribute, "user.", 5) == 0 || std::strncmp(attribute, "system.posix_acl_", 17) == 0;
}

// Whether a failure to read or set an attribute of the system's own says
// only that this process may not (or the file system cannot) carry it,
// rather than that the disk failed.
bool isWithheld(int error)
{
    return error == EPERM || error == EACCES || error == ENOTSUP || error == EOPNOTSUPP || error == EINVAL;
}

} // namespace

bool ReplacementFile::copyAttributes()
{
    // Looked at through a descriptor of the target itself; a target this
    // user may not read is reached through the system's name of a
    // descriptor that only names it.
    const int folder = m_location.folder();
    const QByteArray &name = m_location.name();
    int fd = openForLooking(folder, name);
    const bool readable = fd >= 0;
    if (!readable)
        fd = ::openat(folder, name.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? true : failCommit(errno);
    const QByteArray byName = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
    const auto get = [&](const char *attribute, void *value, size_t size) {
        return readable ? ::fgetxattr(fd, attribute, value, size) : ::getxattr(byName.constData(), attribute, value, size);
    };
    struct Closer
    {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    // What failed, and the system's reason.
    const auto failed = [this](int error, const QString &what) {
        return failCommit(error, QStringLiteral("%1 (%2)").arg(what, qt_error_string(error)));
    };
    const QString listing = QStringLiteral("the file's extended attributes could not be listed");

    // The list may grow between asking its size and reading it.
    std::vector<char> names;
    ssize_t size = -1;
    for (int attempt = 0; attempt < 4 && size < 0; ++attempt) {
        size = systemListAttributes(fd, nullptr, 0);
        if (size < 0 && (errno == ENOTSUP || errno == EOPNOTSUPP))
            return true; // a file system without them
        if (size < 0)
            return failed(errno, listing);
        if (size == 0)
            return true;
        names.assign(std::size_t(size) + 1, '\0');
        size = systemListAttributes(fd, names.data(), names.size());
        if (size < 0 && errno != ERANGE)
            return failed(errno, listing);
    }
    if (size < 0)
        return failed(ERANGE, listing);
    std::vector<char> value;
    for (ssize_t at = 0; at < size;) {
        const char *attribute = names.data() + at;
        at += ssize_t(std::strlen(attribute)) + 1;
        if (*attribute == '\0')
            continue;
        // The user's own attributes and access lists must come along; the
        // system's (security labels, trusted ones) only where this process
        // may read and set them. A disk that fails fails either.
        const bool mandatory = isMandatoryAttribute(attribute);
        ssize_t length = -1;
        for (int attempt = 0; attempt < 4 && length < 0; ++attempt) {
            length = get(attribute, nullptr, 0);
            if (length >= 0) {
                value.resize(std::size_t(length) + 1);
                length = get(attribute, value.data(), value.size());
            }
            if (length < 0 && errno != ERANGE)
                break;
        }
        if (length < 0) {
            const int error = errno;
            // Gone since it was listed: the file no longer has it.
            if (error == ENODATA)
                continue;
            if (mandatory || !isWithheld(error))
                return failed(error, QStringLiteral("the file's extended attribute %1 could not be read")
                                         .arg(QString::fromUtf8(attribute)));
            continue;
        }
        if (::fsetxattr(m_fd, attribute, value.data(), std::size_t(length), 0) != 0) {
            const int error = errno;
            if (mandatory || !isWithheld(error))
                return failed(error, QStringLiteral("the new file could not be given the extended attribute %1")
                                         .arg(QString::fromUtf8(attribute)));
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
    if (!m_namedName.isEmpty()) {
        ::unlinkat(m_location.folder(), m_namedName.constData(), 0);
        m_namedName.clear();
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
    m_folderChanged = false;
    m_interrupted = false;
    m_folderGone = false;
    m_replacedUnconfirmed = false;
    if (m_locate) {
        m_location = FileLocation::of(m_targetPath);
        m_locate = false;
    }
    if (!m_location.isValid())
        return fail(m_location.error());
    if (!m_location.linkOthersMayChange().isEmpty())
        return fail(EACCES, QStringLiteral("%1 (the path leads through the link %2, which another user may change)")
                                .arg(qt_error_string(EACCES), shownFileName(m_location.linkOthersMayChange())));
    if (!checkReplaceable())
        return false;
    removeStaleTemporaries();

    const int folder = m_location.folder();
    m_fd = ::openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
    if (m_fd < 0 && isUnsupported(errno)) {
        const long limit = nameLimit(folder);
        for (int attempt = 0; attempt < 100 && m_fd < 0; ++attempt) {
            const QByteArray name = makeTemporaryName(m_location.name(), limit);
            // 0666 lets the umask decide, as for any new file of the user.
            m_fd = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (m_fd >= 0)
                m_namedName = name;
            else if (errno != EEXIST)
                break;
        }
    }
    if (m_fd < 0) {
        const int error = errno;
        return folderDeleted() ? false : fail(error);
    }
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

ssize_t ReplacementFile::systemListAttributes(int fd, char *names, size_t size)
{
    // A descriptor that only names the file is looked at by its name in
    // /proc.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH)) {
        const QByteArray byName = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(fd);
        return ::listxattr(byName.constData(), names, size);
    }
    return ::flistxattr(fd, names, size);
}

int ReplacementFile::systemSyncFolder(int fd)
{
    // A folder this user may write but not read is held by a descriptor
    // that only names it, which nothing can flush: its rename lasts as the
    // file system makes it.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_PATH))
        return 0;
    return ::fsync(fd);
}

bool ReplacementFile::commit()
{
    if (m_fd < 0)
        return failCommit(m_errno != 0 ? m_errno : EBADF);
    if (m_errno != 0)
        return failCommit(m_errno);
    if (!m_location.isValid())
        return failCommit(EBADF);
    const int folder = m_location.folder();
    const QByteArray &name = m_location.name();

    struct stat st;
    if (m_location.status(st) && S_ISREG(st.st_mode)) {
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
    // The rename is only as lasting as the folder's flush after it: a folder
    // that cannot be flushed fails the save while the target is untouched,
    // so that the flush after the rename fails only on a disk that failed
    // in between.
    if (systemSyncFolder(folder) != 0) {
        const int error = errno;
        return failCommit(error,
                          QStringLiteral("its folder could not be flushed to the disk (%1)").arg(qt_error_string(error)));
    }

    // The last moment to leave the target as it is: the user may have taken
    // its permission away during the render, another program may have
    // changed it or moved its folder, or the run been told to stop.
    // Checked before the file gets its hidden name, so that only link,
    // close and rename lie between that name and the target's; those work
    // in the folder that was opened, wherever its path leads by then.
    if (folderDeleted())
        return failCommit(m_errno);
    if (!checkReplaceable())
        return failCommit(m_errno);
    if (m_expected.known) {
        // Only a file that is found to be another tells of another program;
        // a look that fails (a disk error) says why it failed.
        int lookError = 0;
        if (!m_location.stillHolds(m_expected, lookError)) {
            if (lookError != 0)
                return failCommit(lookError);
            m_targetChanged = true;
            return failCommit(ESTALE, QStringLiteral("the file was changed by another program"));
        }
    }
    const bool mustBeFree = !m_expected.known && m_expected.absent;
    if (mustBeFree && m_location.status(st))
        return failAppeared();
    // The path looked up again: a folder moved or replaced is said so only
    // when the look found another one (or none) there; a look that could
    // not be made (no descriptor left for it, no memory) fails the save
    // with its own reason.
    int lookError = 0;
    switch (m_location.leadsHereNow(lookError)) {
    case FileLocation::Lead::Here:
        break;
    case FileLocation::Lead::Elsewhere:
        m_folderChanged = true;
        return failCommit(ESTALE, QStringLiteral("its folder was moved or replaced by another program"));
    case FileLocation::Lead::Unknown:
        return failCommit(lookError);
    }
    // The moment a request to stop decides on: one that came before this
    // look leaves the target as it was; one after it finds the new file on
    // its way into place, which it finishes.
    if (interruptRequested()) {
        m_interrupted = true;
        return failCommit(EINTR, QStringLiteral("the run was interrupted"));
    }

    if (m_namedName.isEmpty()) {
        // The unnamed file gets a hidden name for the moment between link
        // and rename: a kill there leaves a file that the next save of the
        // target recognises.
        const QByteArray self = QByteArrayLiteral("/proc/self/fd/") + QByteArray::number(m_fd);
        const long limit = nameLimit(folder);
        for (int attempt = 0; attempt < 100 && m_namedName.isEmpty(); ++attempt) {
            const QByteArray hidden = makeTemporaryName(name, limit);
            int r = ::linkat(AT_FDCWD, self.constData(), folder, hidden.constData(), AT_SYMLINK_FOLLOW);
            if (r != 0 && errno == ENOENT)
                r = ::linkat(m_fd, "", folder, hidden.constData(), AT_EMPTY_PATH);
            if (r == 0) {
                m_namedName = hidden;
            } else if (errno != EEXIST) {
                const int error = errno;
                return failCommit(folderDeleted() ? m_errno : error);
            }
        }
        if (m_namedName.isEmpty())
            return failCommit(EEXIST);
    }

    const int fd = m_fd;
    m_fd = -1;
    if (systemClose(fd) != 0)
        return failCommit(errno);
    if (mustBeFree) {
        if (!takeFreeName(folder, name))
            return false;
    } else if (::renameat(folder, m_namedName.constData(), folder, name.constData()) != 0) {
        return failCommit(errno);
    }
    m_namedName.clear();
    QIODevice::close();
    // The new content is in the target's place now, whatever follows; the
    // flush makes that last. When it fails the disk has not confirmed the
    // replacement, which is said as it is.
    if (systemSyncFolder(folder) != 0) {
        const int error = errno;
        m_replacedUnconfirmed = true;
        return fail(error, QStringLiteral("its folder could not be flushed to the disk after the new content took "
                                          "the file's place (%1); after a crash the file may be found as it was "
                                          "before")
                               .arg(qt_error_string(error)));
    }
    return true;
}

bool ReplacementFile::failAppeared()
{
    m_targetChanged = true;
    const QString where = m_targetPath.isEmpty() ? QFile::decodeName(m_location.name()) : m_targetPath;
    return failCommit(EEXIST, QStringLiteral("a file appeared at %1 meanwhile").arg(shownFileName(where)));
}

bool ReplacementFile::takeFreeName(int folder, const QByteArray &name)
{
    // The check before and the rename are one step: a file made there in
    // between is never replaced.
    if (::renameat2(folder, m_namedName.constData(), folder, name.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno == EEXIST)
        return failAppeared();
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
        return failCommit(errno);
    // A file system without that rename: a link takes only a free name
    // too, and the hidden name goes after it.
    if (::linkat(folder, m_namedName.constData(), folder, name.constData(), 0) != 0)
        return errno == EEXIST ? failAppeared() : failCommit(errno);
    ::unlinkat(folder, m_namedName.constData(), 0);
    return true;
}

bool ReplacementFile::isTemporaryName(const QString &fileName)
{
    if (!fileName.contains(QLatin1String(marker)))
        return false;
    // The pattern matches no text that holds a lone surrogate, as a byte
    // of a name that is not UTF-8 reads: any character stands for it.
    QString text = fileName;
    for (QChar &c : text) {
        if (c.isSurrogate())
            c = QChar(QChar::ReplacementCharacter);
    }
    return temporaryPattern().match(text).hasMatch();
}

void ReplacementFile::removeStaleTemporaries()
{
    const int fd = ::openat(m_location.folder(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return; // a folder that cannot be listed keeps what it holds
    DIR *dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return;
    }
    // Only a hidden file of this very target: one of another file, of
    // another user (in a shared folder) or of another host's process (on a
    // shared disk) is none of this save's business, whatever it looks like.
    // The target's own are named in the full form, or in the short form
    // with its name's tag after as much of its name as fitted.
    const QByteArray &target = m_location.name();
    const HiddenNameParts parts = hiddenNameParts(QFile::decodeName(target));
    const QByteArray shortOwn = shortMarker + nameTag(target) + '.';
    static const QRegularExpression writer(QStringLiteral("^([0-9a-f]{8})\\.([0-9]+)\\.([0-9]+)\\.[a-z0-9]{8}$"));
    const QString host = hostTag();
    const uid_t self = ::geteuid();
    while (const struct dirent *entry = ::readdir(dir)) {
        const QByteArray bytes(entry->d_name);
        const QString name = QFile::decodeName(bytes);
        QRegularExpressionMatch match;
        if (name.startsWith(parts.front) && name.endsWith(parts.back) &&
            name.size() >= parts.front.size() + parts.back.size())
            match = writer.match(name.mid(parts.front.size(), name.size() - parts.front.size() - parts.back.size()));
        const int shortAt = bytes.lastIndexOf(shortOwn);
        if (!match.hasMatch() && shortAt >= 1 && bytes.startsWith('.') && target.startsWith(bytes.mid(1, shortAt - 1)))
            match = writer.match(QFile::decodeName(bytes.mid(shortAt + shortOwn.size())));
        if (!match.hasMatch() || match.captured(1) != host)
            continue;
        struct stat status;
        if (::fstatat(::dirfd(dir), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode) ||
            status.st_uid != self)
            continue;
        ProcessIdentity process;
        process.pid = match.captured(2).toLongLong();
        process.startTime = match.captured(3).toULongLong();
        if (process.pid > 0 && !process.isRunning())
            ::unlinkat(::dirfd(dir), entry->d_name, 0);
    }
    ::closedir(dir);
}

QString ReplacementFile::temporaryPathFor(const QString &targetPath)
{
    // Beside the target as its path names it: a relative one stays
    // relative, read from the working folder whether or not it has a name.
    const QFileInfo target(targetPath);
    long limit = ::pathconf(QFile::encodeName(target.path()).constData(), _PC_NAME_MAX);
    if (limit <= 0)
        limit = NAME_MAX;
    return target.path() + QLatin1Char('/') +
           QFile::decodeName(makeTemporaryName(QFile::encodeName(target.fileName()), limit));
}
