// Whole-file reads, complete replacements and existence with POSIX calls.
#include "uninstaller/FileAccess.h"

#include "uninstaller/PathComponents.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool writeAll(int fd, const std::string &content)
{
    std::size_t done = 0;
    while (done < content.size()) {
        const ssize_t n = ::write(fd, content.data() + done, content.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        done += std::size_t(n);
    }
    return true;
}

std::string folderOf(const std::string &path)
{
    PathComponents folder(path);
    folder.removeLast();
    const std::string text = folder.toString();
    return text.empty() ? std::string(".") : text;
}

FileIdentity identityOf(const struct stat &st)
{
    FileIdentity identity;
    identity.device = st.st_dev;
    identity.inode = st.st_ino;
    identity.size = st.st_size;
    identity.modified = st.st_mtim;
    return identity;
}

const char *const temporaryPrefix = ".ampliro-";

// A name for a temporary file beside the one it will replace: never the
// same twice in this process, and the process's id sets it apart from
// another's. A name left by an earlier process of the same id is passed
// over, as the file is made only where none exists.
std::string temporaryName()
{
    static std::atomic<unsigned> counter{0};
    return temporaryPrefix + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

// The new file of a replacement: complete, flushed and named with a
// temporary name, held locked until it took the final name or is gone.
struct NewFile
{
    std::string name;
    // A descriptor of the file that holds its lock (flock).
    int lock = -1;

    NewFile() = default;
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;
    ~NewFile() { release(); }

    void release()
    {
        if (lock >= 0)
            ::close(lock);
        lock = -1;
    }
};

// Locks the file in a second descriptor, which outlives fd, gives it its
// mode and content and flushes it to the disk: 0 or the errno. A file
// system without locks only loses the guard against a clean-up meanwhile.
int fillNewFile(int fd, mode_t mode, const std::string &content, NewFile *file)
{
    file->lock = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (file->lock >= 0)
        ::flock(file->lock, LOCK_EX);
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0)
        return errno;
    return 0;
}

// Closes fd, the close checked: 0 or the errno (some file systems report a
// failed write only there).
int closeChecked(int fd, int error)
{
    if (::close(fd) != 0 && error == 0)
        return errno;
    return error;
}

// Gives the unnamed file fd a temporary name in the folder: 0, or the errno.
// Linking by the descriptor itself needs a right that not every user has;
// its name under /proc serves the others.
int linkUnnamed(int fd, int folder, std::string *name)
{
    const std::string byProc = "/proc/self/fd/" + std::to_string(fd);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        *name = temporaryName();
        if (::linkat(fd, "", folder, name->c_str(), AT_EMPTY_PATH) == 0)
            return 0;
        int error = errno;
        if (error != EEXIST) {
            if (::linkat(AT_FDCWD, byProc.c_str(), folder, name->c_str(), AT_SYMLINK_FOLLOW) == 0)
                return 0;
            error = errno;
        }
        if (error != EEXIST) {
            name->clear();
            return error;
        }
    }
    name->clear();
    return EEXIST;
}

// Whether the system cannot make or link an unnamed file there, so that a
// named one is made instead: a file system or kernel without unnamed files,
// or no way to link one (no /proc, no right to link by descriptor).
bool unnamedUnavailable(int error)
{
    return error == EOPNOTSUPP || error == EISDIR || error == EINVAL || error == ENOENT || error == EPERM;
}

// Writes content with the given mode into a new file of the folder that
// has a name only once it is complete: an unnamed file (O_TMPFILE),
// written, flushed and then linked in under a temporary name. So a run
// killed at any step leaves no file, or a whole one that begins with the
// content's first line. Where the system has no unnamed files, the file
// is made under its temporary name and written there: a run killed then
// leaves an empty file or one that holds the start of the content.
// Returns 0, or the errno of the failure; on a failure no file is left.
int writeNewFile(const HeldFolder &folder, const std::string &content, mode_t mode, NewFile *file)
{
    const int fd = ::openat(folder.descriptor(), ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        int error = fillNewFile(fd, mode, content, file);
        if (error == 0)
            error = linkUnnamed(fd, folder.descriptor(), &file->name);
        const bool linked = error == 0;
        error = closeChecked(fd, error);
        if (error == 0)
            return 0;
        if (linked)
            ::unlinkat(folder.descriptor(), file->name.c_str(), 0);
        file->name.clear();
        file->release();
        if (linked || !unnamedUnavailable(error))
            return error;
    } else if (!unnamedUnavailable(errno)) {
        return errno;
    }

    int named = -1;
    for (unsigned attempt = 0; named < 0 && attempt < 100; ++attempt) {
        file->name = temporaryName();
        named = ::openat(folder.descriptor(), file->name.c_str(),
                         O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (named < 0 && errno != EEXIST) {
            file->name.clear();
            return errno;
        }
    }
    if (named < 0) {
        file->name.clear();
        return EEXIST;
    }
    const int error = closeChecked(named, fillNewFile(named, mode, content, file));
    if (error != 0) {
        ::unlinkat(folder.descriptor(), file->name.c_str(), 0);
        file->name.clear();
        file->release();
    }
    return error;
}

bool allDigits(const std::string &text)
{
    return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
}

// Reads up to size bytes from the start of fd: what it holds, shorter at
// its end; false on a read error (errno tells it).
bool readStart(int fd, std::size_t size, std::string *bytes)
{
    bytes->assign(size, '\0');
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, &(*bytes)[done], size - done, off_t(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    bytes->resize(done);
    return true;
}

// Whether a file whose first bytes are start (all of it when it is
// shorter) is a replacement's: it begins with the first line, or, where the
// system has no unnamed files, a run was killed before that line was whole
// and it holds nothing but a beginning of it, or nothing at all.
bool beginsAsReplacement(const std::string &start, const std::string &firstLine, off_t size)
{
    if (start == firstLine)
        return true;
    return size >= 0 && std::size_t(size) == start.size() && start.size() < firstLine.size()
           && firstLine.compare(0, start.size(), start) == 0;
}

// What becomes of one entry named as a temporary file.
LeftoverReplacement::Outcome removeLeftover(const HeldFolder &folder, const std::string &name,
                                            const std::string &firstLine, int *error)
{
    *error = 0;
    // The kind is told before anything is opened: a device is never opened.
    struct stat listed;
    const int looked = folder.entryStatus(name, &listed);
    if (looked == ENOENT)
        return LeftoverReplacement::Removed; // gone meanwhile: its replacement ended
    if (looked != 0) {
        *error = looked;
        return LeftoverReplacement::Failed;
    }
    if (!S_ISREG(listed.st_mode))
        return LeftoverReplacement::NotOne;
    const int fd =
        ::openat(folder.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = errno;
        if (*error == ENOENT) {
            *error = 0;
            return LeftoverReplacement::Removed;
        }
        // A link put in its place after the look is not one.
        if (*error != ELOOP)
            return LeftoverReplacement::Failed;
        *error = 0;
        return LeftoverReplacement::NotOne;
    }
    LeftoverReplacement::Outcome outcome = LeftoverReplacement::NotOne;
    struct stat opened, named;
    std::string start;
    const std::string expected = firstLine + "\n";
    if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        outcome = LeftoverReplacement::NotOne;
    } else if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // A replacement under way holds its file until it is renamed; where
        // the file system has no locks, nothing tells, so it stays.
        *error = errno;
        outcome = *error == EWOULDBLOCK ? LeftoverReplacement::InUse : LeftoverReplacement::Failed;
    } else if (!readStart(fd, expected.size(), &start)) {
        *error = errno;
        outcome = LeftoverReplacement::Failed;
    } else if (!beginsAsReplacement(start, expected, opened.st_size)) {
        outcome = LeftoverReplacement::NotOne;
    } else if (folder.entryStatus(name, &named) != 0 || named.st_dev != opened.st_dev
               || named.st_ino != opened.st_ino) {
        // The name holds another file now: that one was not looked at.
        outcome = LeftoverReplacement::NotOne;
    } else {
        const int removed = ::unlinkat(folder.descriptor(), name.c_str(), 0) == 0 ? 0 : errno;
        *error = removed == ENOENT ? 0 : removed;
        outcome = *error == 0 ? LeftoverReplacement::Removed : LeftoverReplacement::Failed;
    }
    ::close(fd);
    return outcome;
}

} // namespace

FileIdentity FileIdentity::of(const struct stat &st)
{
    return identityOf(st);
}

bool FileIdentity::operator==(const FileIdentity &other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec;
}

int ReplaceFileContent(const std::string &path, const std::string &content)
{
    int error = 0;
    const HeldFolder folder = HeldFolder::open(folderOf(path), &error);
    if (!folder.valid())
        return error;
    return ReplaceFileContentAt(folder, PathComponents(path).lastComponent(), content).error;
}

bool IsReplacementName(const std::string &name)
{
    const std::string prefix = temporaryPrefix;
    if (name.compare(0, prefix.size(), prefix) != 0)
        return false;
    const std::string rest = name.substr(prefix.size());
    const std::string::size_type dash = rest.find('-');
    return dash != std::string::npos && allDigits(rest.substr(0, dash)) && allDigits(rest.substr(dash + 1));
}

std::vector<LeftoverReplacement> RemoveInterruptedReplacements(const HeldFolder &folder,
                                                               const std::string &firstLine, int *error)
{
    std::vector<LeftoverReplacement> found;
    for (const std::string &name : folder.entryNames(error)) {
        if (!IsReplacementName(name))
            continue;
        LeftoverReplacement entry;
        entry.name = name;
        entry.outcome = removeLeftover(folder, name, firstLine, &entry.error);
        found.push_back(entry);
    }
    return found;
}

int MakeFolders(const std::string &path)
{
    PathComponents components(path);
    PathComponents partial;
    partial.append(components.isAbsolute() ? "/" : "");
    for (std::size_t i = 0; i < components.componentCount(); ++i) {
        partial.append(components.component(i));
        const std::string folder = partial.toString();
        if (::mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST)
            return errno;
    }
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return errno;
    return S_ISDIR(st.st_mode) ? 0 : ENOTDIR;
}

bool PathExists(const std::string &path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

bool EntryExists(const std::string &path)
{
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

int FileIdentityAt(const HeldFolder &folder, const std::string &name, FileIdentity *identity)
{
    struct stat st;
    const int error = folder.entryStatus(name, &st);
    if (error == 0)
        *identity = identityOf(st);
    return error;
}

int ReadSmallFileAt(const HeldFolder &folder, const std::string &name, std::size_t maxSize,
                    std::string *content, FileIdentity *identity)
{
    // The kind is told before anything is opened: a device is never opened.
    struct stat st;
    int error = folder.entryStatus(name, &st);
    if (error != 0)
        return error;
    if (S_ISLNK(st.st_mode))
        return ELOOP;
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    if (!S_ISREG(st.st_mode))
        return EINVAL;
    const int fd =
        ::openat(folder.descriptor(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    // What was opened may have been put in place after the check.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = S_ISREG(st.st_mode) ? errno : EINVAL;
        ::close(fd);
        return error;
    }
    if (std::size_t(st.st_size) > maxSize) {
        ::close(fd);
        return EFBIG;
    }
    // Read no more than the file held when it was opened, and one byte to
    // tell that it grew: a file that someone keeps writing to never ends.
    std::string bytes;
    const std::size_t expected = std::size_t(st.st_size);
    bytes.resize(expected + 1);
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::read(fd, &bytes[done], bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        done += std::size_t(n);
    }
    ::close(fd);
    if (done != expected)
        return EAGAIN;
    bytes.resize(done);
    *content = std::move(bytes);
    if (identity)
        *identity = identityOf(st);
    return 0;
}

Replacement ReplaceFileContentAt(const HeldFolder &folder, const std::string &name, const std::string &content,
                                 const FileIdentity *expected)
{
    Replacement result;
    if (!IsPlainName(name)) {
        result.error = EINVAL;
        return result;
    }
    // Only a regular file hands on its permission bits: a link's are
    // always 0777.
    struct stat st;
    mode_t mode;
    if (folder.entryStatus(name, &st) == 0 && S_ISREG(st.st_mode)) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    NewFile file;
    int error = writeNewFile(folder, content, mode, &file);
    if (error == 0 && expected) {
        FileIdentity now;
        const int looked = FileIdentityAt(folder, name, &now);
        if (looked == ENOENT || (looked == 0 && now != *expected))
            result.changed = true;
        else
            error = looked;
    }
    if (error == 0 && !result.changed
        && ::renameat(folder.descriptor(), file.name.c_str(), folder.descriptor(), name.c_str()) != 0)
        error = errno;
    if (error != 0 || result.changed) {
        if (!file.name.empty())
            ::unlinkat(folder.descriptor(), file.name.c_str(), 0);
        file.release();
        result.error = error;
        return result;
    }
    file.release();
    result.replaced = true;
    // The rename itself is durable once the folder is flushed.
    if (::fsync(folder.descriptor()) != 0)
        result.error = errno;
    return result;
}
