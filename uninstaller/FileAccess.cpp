// Whole-file reads, complete replacements and existence with POSIX calls.
#include "uninstaller/FileAccess.h"

#include "uninstaller/PathComponents.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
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

// A name for a temporary file beside the one it will replace: never the
// same twice in this process, and the process's id sets it apart from
// another's. A name left by an earlier process of the same id is passed
// over, as the file is made only where none exists.
std::string temporaryName()
{
    static std::atomic<unsigned> counter{0};
    return ".ampliro-" + std::to_string(::getpid()) + "-" + std::to_string(++counter);
}

} // namespace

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
    return ReplaceFileContentAt(folder, PathComponents(path).lastComponent(), content);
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

int ReplaceFileContentAt(const HeldFolder &folder, const std::string &name, const std::string &content,
                         const FileIdentity *expected)
{
    if (!IsPlainName(name))
        return EINVAL;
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
    std::string temp;
    int fd = -1;
    for (unsigned attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        temp = temporaryName();
        fd = ::openat(folder.descriptor(), temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return errno;
    }
    if (fd < 0)
        return EEXIST;
    int error = 0;
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && expected) {
        FileIdentity now;
        if (FileIdentityAt(folder, name, &now) != 0 || now != *expected)
            error = ESTALE;
    }
    if (error == 0 && ::renameat(folder.descriptor(), temp.c_str(), folder.descriptor(), name.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlinkat(folder.descriptor(), temp.c_str(), 0);
        return error;
    }
    // The rename itself is durable once the folder is flushed.
    ::fsync(folder.descriptor());
    return 0;
}
