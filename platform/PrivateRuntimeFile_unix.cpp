// Private runtime files on Linux: folders and files opened without following
// links, checked with fstat on the descriptor that is then used, and locked
// with flock.
#include "platform/PrivateRuntimeFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr mode_t FolderMode = S_IRWXU;
constexpr mode_t FileMode = S_IRUSR | S_IWUSR;

enum class Check { Fine, Refused, Failed };

// A folder that holds the private folder: a folder of this user's that no one
// else may enter, list or change.
Check checkRuntimeParent(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return Check::Failed;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return Check::Refused;
    return Check::Fine;
}

// The private folder itself: this user's, exactly 0700.
Check checkPrivateFolder(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return Check::Failed;
    if (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != FolderMode)
        return Check::Refused;
    return Check::Fine;
}

// A file in it: a plain file of this user's with one name, exactly 0600.
Check checkPrivateFile(int descriptor)
{
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        return Check::Failed;
    if (!S_ISREG(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & 07777) != FileMode ||
        status.st_nlink != 1)
        return Check::Refused;
    return Check::Fine;
}

// Opens (making it when missing) the folder name in the folder parent.
// -1 with refused set when it is there but is not ours to use.
int openPrivateFolder(int parent, const QByteArray &name, bool &refused)
{
    refused = false;
    const bool made = ::mkdirat(parent, name.constData(), FolderMode) == 0;
    if (!made && errno != EEXIST)
        return -1;
    const int folder = ::openat(parent, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        // A link or something other than a folder under that name.
        refused = errno == ELOOP || errno == ENOTDIR || errno == EACCES;
        return -1;
    }
    // The umask may have taken bits from a folder made just now, never
    // added any.
    if (made && ::fchmod(folder, FolderMode) != 0) {
        ::close(folder);
        return -1;
    }
    const Check check = checkPrivateFolder(folder);
    if (check != Check::Fine) {
        refused = check == Check::Refused;
        ::close(folder);
        return -1;
    }
    return folder;
}

} // namespace

PrivateRuntimeFile::~PrivateRuntimeFile()
{
    close();
}

void PrivateRuntimeFile::close()
{
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    m_locked = false;
}

PrivateRuntimeFile::OpenResult PrivateRuntimeFile::open(const QString &folderName, const QString &fileName)
{
    close();
    m_folderPath.clear();
    m_filePath.clear();
    if (folderName.isEmpty() || fileName.isEmpty() || folderName.contains(QLatin1Char('/')) ||
        fileName.contains(QLatin1Char('/')) || fileName == QLatin1String(".") || fileName == QLatin1String(".."))
        return OpenResult::Failed;

    // The runtime folder when it is fit for the purpose; a folder another
    // user could reach is passed over as if it were not set.
    QString parentPath;
    QString folder = folderName;
    int parent = -1;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (runtime.startsWith('/')) {
        parent = ::open(runtime.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent >= 0 && checkRuntimeParent(parent) != Check::Fine) {
            ::close(parent);
            parent = -1;
        }
        if (parent >= 0)
            parentPath = QFile::decodeName(runtime);
    }
    if (parent < 0) {
        // Others may make names in the temporary folder: the folder carries
        // the user id, and one that someone else made first is refused.
        parentPath = QDir::tempPath();
        folder = folderName + QStringLiteral("-%1").arg(qulonglong(::geteuid()));
        parent = ::open(QFile::encodeName(parentPath).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (parent < 0)
            return OpenResult::Failed;
    }
    m_folderPath = parentPath + QLatin1Char('/') + folder;
    m_filePath = m_folderPath + QLatin1Char('/') + fileName;

    bool refused = false;
    const int folderDescriptor = openPrivateFolder(parent, QFile::encodeName(folder), refused);
    ::close(parent);
    if (folderDescriptor < 0)
        return refused ? OpenResult::Refused : OpenResult::Failed;

    const QByteArray name = QFile::encodeName(fileName);
    OpenResult result = OpenResult::Created;
    int descriptor =
        ::openat(folderDescriptor, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, FileMode);
    if (descriptor >= 0) {
        if (::fchmod(descriptor, FileMode) != 0) {
            ::close(descriptor);
            ::unlinkat(folderDescriptor, name.constData(), 0);
            ::close(folderDescriptor);
            return OpenResult::Failed;
        }
    } else if (errno == EEXIST) {
        result = OpenResult::Opened;
        // Not blocking: a pipe put there would otherwise hold the open.
        descriptor = ::openat(folderDescriptor, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (descriptor < 0) {
            const bool notAFile = errno == ELOOP || errno == ENXIO || errno == EISDIR;
            ::close(folderDescriptor);
            return notAFile ? OpenResult::Refused : OpenResult::Failed;
        }
    } else {
        ::close(folderDescriptor);
        return OpenResult::Failed;
    }
    ::close(folderDescriptor);
    const Check check = checkPrivateFile(descriptor);
    if (check != Check::Fine) {
        ::close(descriptor);
        return check == Check::Refused ? OpenResult::Refused : OpenResult::Failed;
    }
    const int flags = ::fcntl(descriptor, F_GETFL);
    if (flags < 0 || ::fcntl(descriptor, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(descriptor);
        return OpenResult::Failed;
    }
    m_descriptor = descriptor;
    return result;
}

bool PrivateRuntimeFile::lock(std::chrono::milliseconds maximum)
{
    if (m_descriptor < 0)
        return false;
    if (m_locked)
        return true;
    const auto deadline = std::chrono::steady_clock::now() + maximum;
    for (;;) {
        if (::flock(m_descriptor, LOCK_EX | LOCK_NB) == 0) {
            m_locked = true;
            return true;
        }
        if (errno != EWOULDBLOCK && errno != EINTR)
            return false;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        // Holders keep the lock for a read and a write: a short nap.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

void PrivateRuntimeFile::unlock()
{
    if (m_descriptor >= 0 && m_locked)
        ::flock(m_descriptor, LOCK_UN);
    m_locked = false;
}

bool PrivateRuntimeFile::readAll(QByteArray &out, qint64 limit) const
{
    if (m_descriptor < 0)
        return false;
    struct stat status;
    if (::fstat(m_descriptor, &status) != 0 || status.st_size < 0 || qint64(status.st_size) > limit)
        return false;
    QByteArray bytes(int(status.st_size), Qt::Uninitialized);
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t got = ::pread(m_descriptor, bytes.data() + done, std::size_t(bytes.size() - done), off_t(done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false; // an error, or cut short meanwhile
        done += got;
    }
    out = bytes;
    return true;
}

bool PrivateRuntimeFile::writeAll(const QByteArray &bytes)
{
    if (m_descriptor < 0)
        return false;
    qint64 done = 0;
    while (done < bytes.size()) {
        const ssize_t put =
            ::pwrite(m_descriptor, bytes.constData() + done, std::size_t(bytes.size() - done), off_t(done));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        done += put;
    }
    return ::ftruncate(m_descriptor, off_t(bytes.size())) == 0;
}
