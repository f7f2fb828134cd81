// Removing names below a folder that is held open. Every folder on the way
// down is opened by descriptor, relative to the one above it and without
// following links, so neither a link in the path nor a folder swapped for a
// link between the check and the removal leads out of the held folder.
#pragma once

#include <string>
#include <vector>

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
    // the result is not valid and *error says why: ENOENT for a name that
    // is missing, ELOOP or ENOTDIR for a link or a file where a folder
    // should be, or what else opening failed with.
    HeldFolder descend(const std::vector<std::string> &names, int *error) const;

    // Unlinks the name (never what a link points to) in this folder: 0, or
    // ENOENT when it is missing, EISDIR when it names a folder, or the
    // errno of the failure.
    int removeFile(const std::string &name) const;
    // Removes the empty folder of that name in this folder: 0 or the errno.
    int removeEmptyFolder(const std::string &name) const;

    // The device and inode of the held folder, to tell whether another
    // path names the same folder.
    bool sameFolderAs(const std::string &path) const;

private:
    explicit HeldFolder(int fd) : m_fd(fd) {}

    int m_fd = -1;
};

// Whether a name may be used as one step below a folder: not empty, not
// "." or "..", and without a "/".
bool IsPlainName(const std::string &name);
