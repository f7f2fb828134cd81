// Folder descriptors and the *at calls.
#include "uninstaller/HeldFolder.h"

#include "uninstaller/FileAccess.h"
#include "uninstaller/PathComponents.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// Reaches, lists and removes folder entries through open descriptors instead of whole paths. A
// HeldFolder owns one descriptor, which can be moved but not copied; open() follows links in its
// path, while walk() refuses them at every step by opening each name relative to the folder above
// with these flags. A folder that was renamed or relinked after it was opened therefore does not
// redirect the later steps. FolderPlace combines both: reach() opens the anchor by path, then
// walks the names below it. Failures come back as errno values, never as exceptions of their own.
const int folderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

} // namespace

bool IsPlainName(const std::string &name)
{
    // The system calls take c_str(), so a name with a NUL inside would be checked whole but used
    // cut short: "a", NUL, "b" would act on "a".
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos
           && name.find('\0') == std::string::npos;
}

HeldFolder::~HeldFolder()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

HeldFolder::HeldFolder(HeldFolder &&other) noexcept : m_fd(other.m_fd)
{
    // Ownership passes over whole. If both objects kept the number, the second destructor would
    // close it again, by then perhaps another file's descriptor.
    other.m_fd = -1;
}

HeldFolder &HeldFolder::operator=(HeldFolder &&other) noexcept
{
    // Without this check, a move onto itself would close the descriptor and leave the object
    // invalid.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = other.m_fd;
        other.m_fd = -1;
    }
    return *this;
}

HeldFolder HeldFolder::open(const std::string &path, int *error)
{
    const int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // *error is written only on failure, so a caller must not read it as the result of a
    // successful open.
    if (fd < 0 && error)
        *error = path.empty() ? ENOENT : errno;
    return HeldFolder(fd);
}

HeldFolder HeldFolder::descend(const std::vector<std::string> &names, int *error, std::size_t *failedName) const
{
    return walk(names, false, error, failedName);
}

HeldFolder HeldFolder::descendMaking(const std::vector<std::string> &names, int *error,
                                     std::size_t *failedName) const
{
    return walk(names, true, error, failedName);
}

HeldFolder HeldFolder::walk(const std::vector<std::string> &names, bool make, int *error,
                            std::size_t *failedName) const
{
    if (m_fd < 0) {
        *error = EBADF;
        return HeldFolder();
    }
    // The first step starts from a duplicate so that the result always
    // owns its descriptor, even for no names at all.
    HeldFolder current(::fcntl(m_fd, F_DUPFD_CLOEXEC, 0));
    if (!current.valid()) {
        *error = errno;
        return HeldFolder();
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
        const std::string &name = names[i];
        // Set before the step's first check, so each failure below reports the right index. After
        // success it holds the last index and means nothing.
        if (failedName)
            *failedName = i;
        if (!IsPlainName(name)) {
            *error = EINVAL;
            return HeldFolder();
        }
        // EEXIST is accepted here because the openat below decides whether the existing entry is a
        // real folder. Folders made before a later step fails stay.
        if (make && ::mkdirat(current.m_fd, name.c_str(), 0777) != 0 && errno != EEXIST) {
            *error = errno;
            return HeldFolder();
        }
        const int fd = ::openat(current.m_fd, name.c_str(), folderFlags);
        if (fd < 0) {
            *error = errno;
            // Linux answers ENOTDIR for a link as for a file; the entry
            // itself tells them apart.
            struct stat st;
            // errno was saved first because fstatat may overwrite it; if that call fails too, the
            // error of openat stands.
            if ((*error == ENOTDIR || *error == ELOOP)
                && ::fstatat(current.m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
                *error = S_ISLNK(st.st_mode) ? ELOOP : ENOTDIR;
            return HeldFolder();
        }
        // The child is already open when this assignment closes its parent. For the names a, b,
        // current goes from the duplicate to a, then to b.
        current = HeldFolder(fd);
    }
    *error = 0;
    return current;
}

int HeldFolder::entryStatus(const std::string &name, struct stat *st) const
{
    if (!IsPlainName(name))
        return EINVAL;
    // An invalid holder passes -1, which is not AT_FDCWD, so the answer is EBADF and the working
    // directory is not searched.
    return ::fstatat(m_fd, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0 ? 0 : errno;
}

int HeldFolder::removeFile(const std::string &name) const
{
    if (!IsPlainName(name))
        return EINVAL;
    struct stat st;
    if (::fstatat(m_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
        return errno;
    // POSIX lets unlink answer EPERM for a folder; this check gives callers EISDIR instead.
    if (S_ISDIR(st.st_mode))
        return EISDIR;
    // Without AT_REMOVEDIR a folder swapped in after the check is not
    // removed either (EISDIR).
    return ::unlinkat(m_fd, name.c_str(), 0) == 0 ? 0 : errno;
}

int HeldFolder::removeEmptyFolder(const std::string &name) const
{
    if (!IsPlainName(name))
        return EINVAL;
    // A link of that name is not a folder: ENOTDIR, and nothing goes.
    return ::unlinkat(m_fd, name.c_str(), AT_REMOVEDIR) == 0 ? 0 : errno;
}

bool EmptyFolderRemovalFailed(int error)
{
    switch (error) {
    case 0:
    case ENOENT:
    // POSIX allows either ENOTEMPTY or EEXIST for a folder that still holds something.
    case ENOTEMPTY:
    case EEXIST:
    // ENOTDIR comes from the removal or from the way down, ELOOP from a link met by walk().
    case ENOTDIR:
    case ELOOP:
    case EBUSY:
        return false;
    default:
        return true;
    }
}

std::vector<std::string> HeldFolder::entryNames(int *error) const
{
    std::vector<std::string> names;
    // A descriptor of its own: the listing moves its offset.
    const int fd = m_fd < 0 ? -1 : ::openat(m_fd, ".", folderFlags);
    if (fd < 0) {
        *error = m_fd < 0 ? EBADF : errno;
        return names;
    }
    DIR *listing = ::fdopendir(fd);
    // fdopendir takes over the descriptor only when it succeeds. Here it is still ours to close;
    // later closedir closes it with the listing.
    if (!listing) {
        *error = errno;
        ::close(fd);
        return names;
    }
    *error = 0;
    for (;;) {
        // readdir returns null both at the end and on failure, and only errno tells them apart. It
        // leaves errno alone at the end, so an old value would look like a failure.
        errno = 0;
        const dirent *entry = ::readdir(listing);
        if (!entry) {
            *error = errno;
            break;
        }
        const std::string name = entry->d_name;
        if (name != "." && name != "..")
            names.push_back(name);
    }
    ::closedir(listing);
    if (*error != 0)
        names.clear();
    return names;
}

bool HeldFolder::sameFolderAs(const std::string &path) const
{
    struct stat held, other;
    // Inode numbers are unique only within one device, so both are compared. A failed stat also
    // gives false, so false does not prove that the folders differ.
    return m_fd >= 0 && ::fstat(m_fd, &held) == 0 && ::stat(path.c_str(), &other) == 0 && S_ISDIR(other.st_mode)
           && held.st_dev == other.st_dev && held.st_ino == other.st_ino;
}

FolderPlace::FolderPlace(std::string anchorPath, std::vector<std::string> names)
    : anchor(std::move(anchorPath)), below(std::move(names))
{
}

std::string FolderPlace::path() const
{
    if (anchor.empty())
        return std::string();
    PathComponents joined(anchor);
    for (const std::string &name : below)
        joined.append(name);
    return joined.toString();
}

FolderPlace FolderPlace::parent() const
{
    if (below.empty())
        return FolderPlace();
    // With a, b below, the parent keeps a; with a alone it is the anchor itself, and one more step
    // gives the unknown place, which ends a climb.
    return FolderPlace(anchor, std::vector<std::string>(below.begin(), below.end() - 1));
}

HeldFolder FolderPlace::open(int *error, std::string *failedPath) const
{
    return reach(false, error, failedPath);
}

HeldFolder FolderPlace::make(int *error, std::string *failedPath) const
{
    return reach(true, error, failedPath);
}

HeldFolder FolderPlace::reach(bool make, int *error, std::string *failedPath) const
{
    int anchorError = 0;
    HeldFolder top = HeldFolder::open(anchor, &anchorError);
    // The anchor is one of the uninstaller's own places: made as a path.
    if (make && anchorError == ENOENT && MakeFolders(anchor) == 0)
        top = HeldFolder::open(anchor, &anchorError);
    // valid() decides, not anchorError: after a successful second open, anchorError still holds
    // the ENOENT of the first.
    if (!top.valid()) {
        *error = anchorError;
        if (failedPath)
            *failedPath = anchor;
        return HeldFolder();
    }
    std::size_t failedName = 0;
    HeldFolder folder =
        make ? top.descendMaking(below, error, &failedName) : top.descend(below, error, &failedName);
    // Rebuilds the path up to and including the failed name: with lib, x, y below and index 1, it
    // is the anchor plus lib/x. With no names below, the size check leaves the anchor alone.
    if (!folder.valid() && failedPath) {
        PathComponents failed(anchor);
        for (std::size_t i = 0; i <= failedName && i < below.size(); ++i)
            failed.append(below[i]);
        *failedPath = failed.toString();
    }
    return folder;
}
