// Removing names below a folder that is held open. Every folder on the way
// down is opened by descriptor, relative to the one above it and without
// following links, so neither a link in the path nor a folder swapped for a
// link between the check and the removal leads out of the held folder.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct stat;

class HeldFolder
{
public:
    HeldFolder() = default;
    ~HeldFolder();
    HeldFolder(HeldFolder &&other) noexcept;
    HeldFolder &operator=(HeldFolder &&other) noexcept;
    HeldFolder(const HeldFolder &) = delete;
    HeldFolder &operator=(const HeldFolder &) = delete;

    // Opens the folder at path. Links in path itself are followed: it is
    // one of the uninstaller's own places, not something read from a file.
    static HeldFolder open(const std::string &path, int *error = nullptr);

    bool valid() const { return m_fd >= 0; }
    int descriptor() const { return m_fd; }

    // The folder reached through names, one folder at a time. On failure
    // the result is not valid, *error says why: ENOENT for a name that is
    // missing, ELOOP for a link, ENOTDIR for something else where a folder
    // should be, or what else opening failed with; and *failedName, when
    // given, is the index of the name that failed.
    HeldFolder descend(const std::vector<std::string> &names, int *error, std::size_t *failedName = nullptr) const;
    // The same, making each missing folder (0777 less the umask) first.
    HeldFolder descendMaking(const std::vector<std::string> &names, int *error,
                             std::size_t *failedName = nullptr) const;

    // The entry of that name itself (a link is not followed): 0 and *st,
    // or the errno.
    int entryStatus(const std::string &name, struct stat *st) const;

    // Unlinks the name (never what a link points to) in this folder: 0, or
    // ENOENT when it is missing, EISDIR when it names a folder, or the
    // errno of the failure.
    int removeFile(const std::string &name) const;
    // Removes the empty folder of that name in this folder: 0 or the errno.
    int removeEmptyFolder(const std::string &name) const;

    // The names of the folder's entries ("." and ".." left out), in the
    // order the system gives them; *error is 0, or why they could not be
    // listed (then the list is empty).
    std::vector<std::string> entryNames(int *error) const;

    // The device and inode of the held folder, to tell whether another
    // path names the same folder.
    bool sameFolderAs(const std::string &path) const;

private:
    explicit HeldFolder(int fd) : m_fd(fd) {}
    HeldFolder walk(const std::vector<std::string> &names, bool make, int *error, std::size_t *failedName) const;

    int m_fd = -1;
};

// Whether removeEmptyFolder (or the way to the folder) failed with the
// folder still there and empty as far as is known: not when it went, was
// gone already, holds something, or is something else than a folder
// (which the removal leaves alone), but for a disk error, a disk that
// refuses changes, a missing right.
bool EmptyFolderRemovalFailed(int error);

// Whether a name may be used as one step below a folder: not empty, not
// "." or "..", and without a "/".
bool IsPlainName(const std::string &name);

// A folder of the installation or of the user: an anchor, which is one of
// the uninstaller's own places (the prefix it runs from, the user's XDG
// folders) and is opened with its links followed, and the names below it,
// each opened without following a link. So a folder of the installation
// that was replaced by a link is refused, and nothing beyond it is touched.
struct FolderPlace
{
    std::string anchor;
    std::vector<std::string> below;

    FolderPlace() = default;
    FolderPlace(std::string anchorPath, std::vector<std::string> names);

    bool known() const { return !anchor.empty(); }
    // The anchor and the names joined.
    std::string path() const;
    // The place one name up; the anchor alone has no parent (an unknown
    // place).
    FolderPlace parent() const;

    // The folder, held open; on failure not valid, with *error as
    // HeldFolder::descend gives it (ENOENT for an unknown place) and
    // *failedPath, when given, the path of the folder that failed.
    HeldFolder open(int *error, std::string *failedPath = nullptr) const;
    // The same, making the missing folders below the anchor.
    HeldFolder make(int *error, std::string *failedPath = nullptr) const;

private:
    HeldFolder reach(bool make, int *error, std::string *failedPath) const;
};
