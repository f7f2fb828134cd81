// File locations on Linux: the path walked one name at a time from open
// folders (openat with O_NOFOLLOW), links read and followed by hand.
#include "platform/FileLocation.h"

#include "platform/PathLookup.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

struct FileLocation::Folder
{
    ~Folder()
    {
        if (fd >= 0)
            ::close(fd);
    }
    int fd = -1;
    dev_t device = 0;
    ino_t inode = 0;
    // The path by which it was reached, as the system's bytes.
    QByteArray shown;
};

namespace {

// The system's own limit on links followed in one lookup.
constexpr int maxLinks = 40;

// An open descriptor, closed with its owner.
class Descriptor
{
public:
    explicit Descriptor(int fd = -1) : m_fd(fd) {}
    ~Descriptor() { reset(); }
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    void reset(int fd = -1)
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = fd;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    int get() const { return m_fd; }

private:
    int m_fd;
};

// Puts the names of path in front of pending, in order; "." and empty names
// (doubled or trailing slashes) are no steps.
void pushFront(std::deque<QByteArray> &pending, const QByteArray &path)
{
    const QList<QByteArray> names = path.split('/');
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        if (!it->isEmpty() && *it != ".")
            pending.push_front(*it);
}

QByteArray joined(const QByteArray &folder, const QByteArray &name)
{
    if (folder.isEmpty())
        return name;
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

// Whether gid is this user's own group, as systems that give every user a
// group of their own make it (same name as the user, the user's primary
// group, no other member): its write permission lets nobody else in.
bool isOwnGroup(gid_t gid)
{
    std::vector<char> userBuffer(16384);
    std::vector<char> groupBuffer(16384);
    struct passwd userRecord;
    struct passwd *user = nullptr;
    struct group groupRecord;
    struct group *group = nullptr;
    int error;
    while ((error = ::getpwuid_r(::geteuid(), &userRecord, userBuffer.data(), userBuffer.size(), &user)) == ERANGE &&
           userBuffer.size() < (1u << 20))
        userBuffer.resize(userBuffer.size() * 2);
    if (error != 0 || !user || user->pw_gid != gid)
        return false;
    while ((error = ::getgrgid_r(gid, &groupRecord, groupBuffer.data(), groupBuffer.size(), &group)) == ERANGE &&
           groupBuffer.size() < (1u << 20))
        groupBuffer.resize(groupBuffer.size() * 2);
    if (error != 0 || !group || std::strcmp(group->gr_name, user->pw_name) != 0)
        return false;
    for (char **member = group->gr_mem; member && *member; ++member)
        if (std::strcmp(*member, user->pw_name) != 0)
            return false;
    return true;
}

// Whether a user other than this one (and root) may rename or replace the
// entry of folder whose status is entry.
bool othersMayChange(const struct stat &folder, const struct stat &entry)
{
    const uid_t self = ::geteuid();
    const auto trusted = [self](uid_t owner) { return owner == self || owner == 0; };
    if (!trusted(folder.st_uid))
        return true;
    const bool othersWrite = (folder.st_mode & S_IWOTH) != 0;
    const bool groupWrites = (folder.st_mode & S_IWGRP) != 0 && !isOwnGroup(folder.st_gid);
    if (!othersWrite && !groupWrites)
        return false;
    // In a sticky folder only an entry's owner and the folder's may rename
    // or remove it.
    return (folder.st_mode & S_ISVTX) == 0 || !trusted(entry.st_uid);
}

// The text of the link name in folder; empty with errno set when it is no
// link (any more).
QByteArray readLink(int folder, const QByteArray &name)
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t n = ::readlinkat(folder, name.constData(), buffer.data(), buffer.size());
        if (n < 0)
            return QByteArray();
        if (std::size_t(n) < buffer.size())
            return QByteArray(buffer.data(), int(n));
        if (buffer.size() > (1u << 20)) {
            errno = ENAMETOOLONG;
            return QByteArray();
        }
        buffer.resize(buffer.size() * 2);
    }
}

} // namespace

FileLocation::FileLocation() : m_error(ENOENT) {}

namespace {

// Follows the names pending from the folder open at folder, as
// FileLocation::of describes: folder becomes the folder of the file's own
// name, which goes into name; shown grows by the names taken, and
// othersLink names the first link on the way that another user may
// change. 0, or the errno of the step that failed.
int followNames(Descriptor &folder, QByteArray &shown, std::deque<QByteArray> pending, QByteArray &name,
                QString &othersLink)
{
    // The steps that may be taken again or through a link: a lookup whose
    // answer changed under it (a folder swapped for a link or back) is
    // tried afresh, up to the system's own limit.
    int steps = 0;
    // Set once the link at the path's own name was followed: its final
    // target must exist.
    bool throughLastLink = false;

    while (!pending.empty()) {
        const QByteArray next = pending.front();
        pending.pop_front();
        const bool last = pending.empty();
        if (!last) {
            // A folder on the way: opened as the folder it is now, never
            // through a link of that name.
            const int opened =
                ::openat(folder.get(), next.constData(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (opened >= 0) {
                folder.reset(opened);
                shown = joined(shown, next);
                continue;
            }
            if (errno != ENOTDIR && errno != ELOOP)
                return errno;
        }
        struct stat entry;
        if (::fstatat(folder.get(), next.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
            // A new file may be made at the path, never at a link's end.
            if (!last || errno != ENOENT || throughLastLink)
                return errno;
        } else if (S_ISLNK(entry.st_mode)) {
            if (++steps > maxLinks)
                return ELOOP;
            const QByteArray target = readLink(folder.get(), next);
            if (target.isEmpty()) {
                // No link any more: looked at again.
                if (errno != EINVAL)
                    return errno;
                pending.push_front(next);
                continue;
            }
            if (othersLink.isEmpty()) {
                struct stat folderStatus;
                if (::fstat(folder.get(), &folderStatus) != 0)
                    return errno;
                if (othersMayChange(folderStatus, entry))
                    othersLink = QFile::decodeName(joined(shown, next));
            }
            throughLastLink = throughLastLink || last;
            if (target.startsWith('/')) {
                folder.reset(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
                if (folder.get() < 0)
                    return errno;
                shown = "/";
            }
            const std::size_t before = pending.size();
            pushFront(pending, target);
            // A link to "/" or "." at the end names a folder, no file in one.
            if (last && pending.size() == before)
                return EISDIR;
            continue;
        } else if (!last) {
            if (!S_ISDIR(entry.st_mode))
                return ENOTDIR;
            // A folder again since the open failed: looked at again.
            if (++steps > maxLinks)
                return ELOOP;
            pending.push_front(next);
            continue;
        }
        // The file's own name: the location is its folder.
        if (next == "..")
            return EISDIR;
        name = next;
        break;
    }
    return name.isEmpty() ? EISDIR : 0;
}

} // namespace

FileLocation FileLocation::of(const QString &path)
{
    FileLocation location;
    location.m_path = path;
    const QByteArray encoded = QFile::encodeName(path);
    if (encoded.isEmpty())
        return location.failed(ENOENT);
    std::deque<QByteArray> pending;
    pushFront(pending, encoded);
    const bool absolute = encoded.startsWith('/');
    Descriptor folder(::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() < 0)
        return location.failed(errno);
    QByteArray shown = absolute ? QByteArray("/") : QByteArray();
    QString othersLink;
    const int error = followNames(folder, shown, std::move(pending), location.m_name, othersLink);
    if (error != 0)
        return location.failed(error);
    location.hold(folder.get(), shown, FileLocation());
    location.m_linkOthersMayChange = othersLink;
    return location;
}

FileLocation FileLocation::inFolder(int folder, const QByteArray &name, const QString &path,
                                    const FileLocation &near)
{
    FileLocation location;
    location.m_path = path;
    if (name.isEmpty() || name.contains('/'))
        return location.failed(EINVAL);
    Descriptor start(::fcntl(folder, F_DUPFD_CLOEXEC, 0));
    if (start.get() < 0)
        return location.failed(errno);
    // The folder is named as the path names it: everything before its last
    // name.
    const QByteArray encoded = QFile::encodeName(path);
    const int slash = encoded.lastIndexOf('/');
    QByteArray shown = slash < 0 ? QByteArray() : encoded.left(slash == 0 ? 1 : slash);
    std::deque<QByteArray> pending{name};
    QString othersLink;
    const int error = followNames(start, shown, std::move(pending), location.m_name, othersLink);
    if (error != 0)
        return location.failed(error);
    location.hold(start.get(), shown, near);
    location.m_linkOthersMayChange = othersLink;
    return location;
}

FileLocation &FileLocation::failed(int error)
{
    m_folder.reset();
    m_error = error != 0 ? error : EIO;
    return *this;
}

void FileLocation::hold(int found, const QByteArray &shown, const FileLocation &near)
{
    struct stat status;
    if (::fstat(found, &status) != 0) {
        failed(errno);
        return;
    }
    // The same folder that near holds open: its descriptor serves both.
    if (near.holdsFolder() && near.m_folder->device == status.st_dev && near.m_folder->inode == status.st_ino) {
        m_folder = near.m_folder;
        m_error = 0;
        return;
    }
    // Readable where the folder allows, so that it can be listed and flushed;
    // the descriptor found on the way serves otherwise.
    auto held = std::make_shared<Folder>();
    const int readable = ::openat(found, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    held->fd = readable >= 0 ? readable : ::fcntl(found, F_DUPFD_CLOEXEC, 0);
    if (held->fd < 0) {
        failed(errno);
        return;
    }
    held->device = status.st_dev;
    held->inode = status.st_ino;
    held->shown = shown;
    m_folder = held;
    m_error = 0;
}

FileLocation FileLocation::released() const
{
    if (!holdsFolder())
        return *this;
    FileLocation location = *this;
    auto kept = std::make_shared<Folder>();
    kept->device = m_folder->device;
    kept->inode = m_folder->inode;
    kept->shown = m_folder->shown;
    location.m_folder = kept;
    return location;
}

bool FileLocation::holdsFolder() const
{
    return m_folder && m_folder->fd >= 0;
}

bool FileLocation::sharesFolderWith(const FileLocation &other) const
{
    return m_folder && m_folder == other.m_folder;
}

bool FileLocation::isFolder(const struct stat &folder) const
{
    return m_folder && m_folder->device == folder.st_dev && m_folder->inode == folder.st_ino;
}

QString FileLocation::filePath() const
{
    return QFile::decodeName(joined(m_folder ? m_folder->shown : QByteArray(), m_name));
}

int FileLocation::folder() const
{
    return m_folder ? m_folder->fd : -1;
}

FileLocation::Lead FileLocation::leadsHereNow(int &error) const
{
    Lead lead = Lead::Unknown;
    reachedNow(lead, error);
    return lead;
}

FileLocation FileLocation::reachedNow(Lead &lead, int &error) const
{
    error = 0;
    lead = Lead::Unknown;
    if (!m_folder) {
        error = m_error;
        return FileLocation();
    }
    const FileLocation now = of(m_path);
    if (!now.m_folder) {
        // What the path finds in the place of a folder or of the file, or
        // finds missing, is an answer; anything else is the look's own
        // failure, which tells nothing of where the path leads.
        switch (now.m_error) {
        case ENOENT:
        case ENOTDIR:
        case ELOOP:
        case EISDIR:
            lead = Lead::Elsewhere;
            break;
        default:
            error = now.m_error;
            break;
        }
        return FileLocation();
    }
    if (now.m_folder->device != m_folder->device || now.m_folder->inode != m_folder->inode || now.m_name != m_name) {
        lead = Lead::Elsewhere;
        return FileLocation();
    }
    lead = Lead::Here;
    // A released location is held again by the folder the look opened,
    // which is the one it names. A link on the path that another user may
    // change counts as one on the way to the file.
    FileLocation again = *this;
    if (!holdsFolder())
        again.m_folder = now.m_folder;
    if (again.m_linkOthersMayChange.isEmpty())
        again.m_linkOthersMayChange = now.m_linkOthersMayChange;
    return again;
}

bool FileLocation::status(struct stat &status) const
{
    if (!m_folder) {
        errno = m_error;
        return false;
    }
    return ::fstatat(m_folder->fd, m_name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0;
}

FileIdentity FileLocation::identity() const
{
    struct stat st;
    return status(st) ? FileIdentity::of(st) : FileIdentity();
}

bool FileLocation::stillHolds(const FileIdentity &expected, int &error) const
{
    error = 0;
    struct stat now;
    if (!status(now)) {
        if (errno != ENOENT)
            error = errno;
        return false;
    }
    return FileIdentity::of(now) == expected;
}

int FileLocation::openRegular(int &systemError, QString &notRegular, FileIdentity *identity) const
{
    if (!m_folder) {
        notRegular.clear();
        systemError = m_error;
        return -1;
    }
    return openRegularFileAt(m_folder->fd, m_name, false, systemError, notRegular, identity);
}

namespace {

// The most folders the walk up from the working folder goes through: each
// adds a slash and at least one character to its name, so a folder deeper
// than that has a name of more than 65,536 characters. A file system that
// gave a new folder above each one for ever would end the walk here.
constexpr int maxFoldersUp = 32768;

bool sameFolder(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The name, in the folder open at parent, of the folder whose status is
// child; empty where none is (the child was removed or moved meanwhile) or
// the folder cannot be listed. An entry is looked at by its name before it
// is taken. The listing's inode numbers pick the entries first; where none
// fits (a folder mounted there, a file system that numbers its listing
// otherwise) every folder in it is looked at.
QByteArray nameOfFolderIn(int parent, const struct stat &child)
{
    const int listed = ::fcntl(parent, F_DUPFD_CLOEXEC, 0);
    DIR *listing = listed < 0 ? nullptr : ::fdopendir(listed);
    if (!listing) {
        if (listed >= 0)
            ::close(listed);
        return QByteArray();
    }
    QByteArray name;
    for (int pass = 0; pass < 2 && name.isEmpty(); ++pass) {
        ::rewinddir(listing);
        while (const dirent *entry = ::readdir(listing)) {
            if (qstrcmp(entry->d_name, ".") == 0 || qstrcmp(entry->d_name, "..") == 0)
                continue;
            if (pass == 0 ? entry->d_ino != child.st_ino : entry->d_type != DT_DIR && entry->d_type != DT_UNKNOWN)
                continue;
            struct stat found;
            if (::fstatat(parent, entry->d_name, &found, AT_SYMLINK_NOFOLLOW) == 0 && sameFolder(found, child)) {
                name = QByteArray(entry->d_name);
                break;
            }
        }
    }
    ::closedir(listing);
    return name;
}

// The working folder's name found by going up from it a folder at a time
// (".." from the folder open before) and looking up in each folder the
// name of the one below it, up to the process's root; empty where a step
// fails: a folder above that may not be read, a working folder removed
// (its name is in no folder), one outside the process's root, more than
// maxFoldersUp folders.
QByteArray nameByGoingUp()
{
    struct stat root;
    struct stat here;
    Descriptor folder(::open(".", O_PATH | O_DIRECTORY | O_CLOEXEC));
    if (::stat("/", &root) != 0 || folder.get() < 0 || ::fstat(folder.get(), &here) != 0)
        return QByteArray();
    std::vector<QByteArray> names;
    while (!sameFolder(here, root)) {
        if (names.size() == std::size_t(maxFoldersUp))
            return QByteArray();
        Descriptor above(::openat(folder.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        struct stat up;
        if (above.get() < 0 || ::fstat(above.get(), &up) != 0 || sameFolder(up, here))
            return QByteArray();
        const QByteArray name = nameOfFolderIn(above.get(), here);
        if (name.isEmpty())
            return QByteArray();
        names.push_back(name);
        folder.reset(above.release());
        here = up;
    }
    QByteArray path;
    for (auto it = names.crbegin(); it != names.crend(); ++it)
        path += '/' + *it;
    return path.isEmpty() ? QByteArray("/") : path;
}

// The working folder's name as the system's bytes (workingFolderName, or
// at any depth); empty where there is none.
QByteArray workingFolderBytes(WorkingFolderNaming naming)
{
    QByteArray name;
    // The system call alone where that is asked for: going up reads every
    // folder above, at every call.
    char buffer[PATH_MAX];
    if (::syscall(SYS_getcwd, buffer, sizeof buffer) > 0)
        name = QByteArray(buffer);
    else if (naming == WorkingFolderNaming::AtAnyDepth && errno == ENAMETOOLONG)
        return nameByGoingUp();
    // A folder outside the process's root comes without its leading slash
    // ("(unreachable)/..."): that is no name from the root.
    return name.startsWith('/') ? name : QByteArray();
}

} // namespace

QString workingFolderName()
{
    return QFile::decodeName(workingFolderBytes(WorkingFolderNaming::AtOnce));
}

QString absolutePathAsTheSystemReadsIt(const QString &path, WorkingFolderNaming naming)
{
    if (path.isEmpty())
        return path;
    const QByteArray encoded = QFile::encodeName(path);
    const bool absolute = encoded.startsWith('/');
    std::deque<QByteArray> pending;
    pushFront(pending, encoded);
    const auto upwards = [](const QByteArray &name) { return name == ".."; };
    auto dotdots = std::count_if(pending.begin(), pending.end(), upwards);

    // The names reached, from the root; a link among them keeps its text and
    // the folder it lies in, for a ".." that leads above its target. The
    // working folder's names are the system's own, free of links. Where the
    // working folder has no name, the names reached are below it, or below
    // the folder the ".." counted in above lead to.
    struct Reached
    {
        QByteArray name;
        QByteArray target;
        std::unique_ptr<Descriptor> linkFolder;
    };
    std::vector<Reached> reached;
    bool rooted = absolute;
    int above = 0;
    if (!absolute) {
        const QByteArray working = workingFolderBytes(naming);
        rooted = !working.isEmpty();
        for (const QByteArray &name : working.split('/'))
            if (!name.isEmpty())
                reached.push_back({name, QByteArray(), nullptr});
    }

    Descriptor folder(dotdots > 0 ? ::open(absolute ? "/" : ".", O_PATH | O_DIRECTORY | O_CLOEXEC) : -1);
    int links = 0;
    // Each step leaves the names reached and those pending naming what path
    // names: a step that cannot be taken ends the walk there.
    while (dotdots > 0 && folder.get() >= 0) {
        const QByteArray name = pending.front();
        if (name == "..") {
            if (reached.empty()) {
                // Above the root is the root; above a folder without a
                // name is one without a name too, counted.
                if (!rooted) {
                    const int up = ::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                    if (up < 0)
                        break;
                    folder.reset(up);
                    ++above;
                }
                pending.pop_front();
                --dotdots;
                continue;
            }
            Reached &last = reached.back();
            if (!last.linkFolder) {
                const int up = ::openat(folder.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
                if (up < 0)
                    break;
                folder.reset(up);
                reached.pop_back();
                pending.pop_front();
                --dotdots;
                continue;
            }
            // The link gives way to its target's names, taken from the
            // folder it lies in (from the root for an absolute one); the
            // ".." then applies to them.
            if (++links > maxLinks)
                break;
            const bool fromRoot = last.target.startsWith('/');
            Descriptor start(fromRoot ? ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC) : last.linkFolder->release());
            if (start.get() < 0)
                break;
            const QByteArray target = last.target;
            folder.reset(start.release());
            reached.pop_back();
            if (fromRoot) {
                reached.clear();
                rooted = true;
                above = 0;
            }
            const std::size_t before = pending.size();
            pushFront(pending, target);
            const auto added = std::ptrdiff_t(pending.size() - before);
            dotdots += std::count_if(pending.begin(), pending.begin() + added, upwards);
            continue;
        }
        struct stat entry;
        if (::fstatat(folder.get(), name.constData(), &entry, AT_SYMLINK_NOFOLLOW) != 0)
            break;
        Reached step{name, QByteArray(), nullptr};
        int flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        if (S_ISLNK(entry.st_mode)) {
            step.target = readLink(folder.get(), name);
            const int holder = step.target.isEmpty() ? -1 : ::fcntl(folder.get(), F_DUPFD_CLOEXEC, 0);
            if (holder < 0)
                break;
            step.linkFolder.reset(new Descriptor(holder));
        } else {
            flags |= O_NOFOLLOW;
        }
        const int next = ::openat(folder.get(), name.constData(), flags);
        if (next < 0)
            break;
        folder.reset(next);
        reached.push_back(std::move(step));
        pending.pop_front();
    }

    QByteArray spelt;
    if (!rooted)
        spelt = QByteArray("/..").repeated(above);
    for (const Reached &step : reached)
        spelt += '/' + step.name;
    for (const QByteArray &name : pending)
        spelt += '/' + name;
    if (!rooted)
        return spelt.isEmpty() ? QStringLiteral(".") : QFile::decodeName(spelt.mid(1));
    return spelt.isEmpty() ? QStringLiteral("/") : QFile::decodeName(spelt);
}

int lengthPastTheLibrariesLimit(const QString &path)
{
    // The path as given is what the readers are handed; the whole path is
    // what the lines and the new file are spelt with. A "..", followed where
    // it leads, may make either the longer. A relative path counts with its
    // working folder's name however deep that folder lies; only where it
    // has none to be found is it counted as given.
    const int longer =
        std::max(path.size(), absolutePathAsTheSystemReadsIt(path, WorkingFolderNaming::AtAnyDepth).size());
    return longer > longestPathQtTakes ? longer : 0;
}
