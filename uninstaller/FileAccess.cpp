// Whole-file reads, complete replacements and existence with POSIX calls.
#include "uninstaller/FileAccess.h"

#include "uninstaller/PathComponents.h"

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

} // namespace

int ReadSmallFile(const std::string &path, std::size_t maxSize, std::string *content)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        const int error = errno;
        ::close(fd);
        return error;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return EINVAL;
    }
    if (std::size_t(st.st_size) > maxSize) {
        ::close(fd);
        return EFBIG;
    }
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            const int error = errno;
            ::close(fd);
            return error;
        }
        if (n == 0)
            break;
        bytes.append(buffer, std::size_t(n));
        // The file grew while it was read.
        if (bytes.size() > maxSize) {
            ::close(fd);
            return EFBIG;
        }
    }
    ::close(fd);
    *content = std::move(bytes);
    return 0;
}

int ReplaceFileContent(const std::string &path, const std::string &content)
{
    const std::string folder = folderOf(path);
    std::string temp = folder + "/.ampliro-XXXXXX";
    const int fd = ::mkstemp(&temp[0]);
    if (fd < 0)
        return errno;
    int error = 0;
    struct stat st;
    mode_t mode;
    if (::stat(path.c_str(), &st) == 0) {
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    if (::fchmod(fd, mode) != 0 || !writeAll(fd, content) || ::fsync(fd) != 0)
        error = errno;
    if (::close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && ::rename(temp.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        ::unlink(temp.c_str());
        return error;
    }
    // The rename itself is durable once the folder is flushed.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return 0;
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
